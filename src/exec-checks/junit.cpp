// JUnit XML as the readers of test farms take it: one <testsuite> with its
// counts and time, one <testcase> a check, a <skipped/>, <failure> (the
// guarantee broke) or <error> (the check could not run) in it, and the
// output of the run shown in <system-out> and <system-err>. What a run
// wrote may hold any byte: the XML must stay well-formed whatever it is,
// so a byte that XML 1.0 does not allow, as itself or as a reference (a
// control byte but tab and newline), and a byte that is not part of valid
// UTF-8, are written as '?', as the KTAP report shows them.

#include "junit.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

// The length of the valid UTF-8 sequence for a character that XML allows
// at p (at most end), or 0.
static size_t xml_char_length(const unsigned char *p, const unsigned char *end)
{
	unsigned char c = p[0];
	size_t length;
	uint32_t code;

	if (c < 0x80)
		return c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7f) ? 1 : 0;
	if (c >= 0xc2 && c <= 0xdf) {
		length = 2;
		code = c & 0x1f;
	} else if (c >= 0xe0 && c <= 0xef) {
		length = 3;
		code = c & 0x0f;
	} else if (c >= 0xf0 && c <= 0xf4) {
		length = 4;
		code = c & 0x07;
	} else {
		return 0;
	}
	if ((size_t)(end - p) < length)
		return 0;
	for (size_t i = 1; i < length; i++) {
		if ((p[i] & 0xc0) != 0x80)
			return 0;
		code = code << 6 | (p[i] & 0x3f);
	}
	// Overlong forms, surrogates, beyond Unicode, and the two
	// non-characters that XML leaves out.
	static const uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
	if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff ||
	    code == 0xfffe || code == 0xffff)
		return 0;
	return length;
}

// text, escaped for an element's content or, with attribute set, for an
// attribute's value in double quotes (where a newline or tab would be
// read as a blank, so each is written as a reference).
static void put_escaped(FILE *f, const char *text, bool attribute)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
	const unsigned char *end = p + strlen(text);

	while (p < end) {
		size_t length = xml_char_length(p, end);
		if (length == 0) {
			fputc('?', f);
			p++;
			continue;
		}
		switch (*p) {
		case '&':
			fputs("&amp;", f);
			break;
		case '<':
			fputs("&lt;", f);
			break;
		case '>':
			fputs("&gt;", f);
			break;
		case '"':
			fputs(attribute ? "&quot;" : "\"", f);
			break;
		case '\n':
			fputs(attribute ? "&#10;" : "\n", f);
			break;
		case '\t':
			fputs(attribute ? "&#9;" : "\t", f);
			break;
		default:
			fwrite(p, 1, length, f);
		}
		p += length;
	}
}

static void put_attribute(FILE *f, const char *name, const char *value)
{
	fprintf(f, " %s=\"", name);
	put_escaped(f, value, true);
	fputc('"', f);
}

// An element holding text, left out where there is none, saying where the
// text was cut, if it was.
static void put_text_element(FILE *f, const char *tag, const char *text, size_t cut)
{
	if (text == nullptr || *text == '\0')
		return;
	fprintf(f, "    <%s>", tag);
	put_escaped(f, text, false);
	if (cut != 0)
		fprintf(f, "%s(cut at %zu bytes)\n", text[strlen(text) - 1] == '\n' ? "" : "\n", cut);
	fprintf(f, "</%s>\n", tag);
}

int write_junit(FILE *f, const struct junit_suite *suite)
{
	long counts[4] = { 0, 0, 0, 0 }; // by outcome
	for (size_t i = 0; i < suite->count; i++)
		counts[suite->cases[i].outcome]++;

	errno = 0;
	fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite", f);
	put_attribute(f, "name", suite->name);
	fprintf(f, " tests=\"%zu\" failures=\"%ld\" errors=\"%ld\" skipped=\"%ld\" "
	    "time=\"%.3f\"", suite->count, counts[BROKE], counts[COULD_NOT_RUN],
	    counts[SKIPPED], suite->seconds);
	put_attribute(f, "timestamp", suite->timestamp);
	put_attribute(f, "hostname", suite->hostname);
	fputs(">\n  <properties>\n    <property name=\"machine\"", f);
	put_attribute(f, "value", suite->machine);
	fputs("/>\n", f);
	if (suite->stopped != nullptr) {
		fputs("    <property name=\"stopped\"", f);
		put_attribute(f, "value", suite->stopped);
		fputs("/>\n", f);
	}
	fputs("  </properties>\n", f);

	for (size_t i = 0; i < suite->count; i++) {
		const struct junit_case *c = &suite->cases[i];
		fputs("  <testcase", f);
		put_attribute(f, "name", c->name);
		put_attribute(f, "classname", suite->name);
		fprintf(f, " time=\"%.3f\">\n", c->seconds);
		if (c->outcome == SKIPPED) {
			fputs("    <skipped", f);
			put_attribute(f, "message", c->message);
			fputs("/>\n", f);
		} else if (c->outcome == BROKE || c->outcome == COULD_NOT_RUN) {
			const char *tag = c->outcome == BROKE ? "failure" : "error";
			fprintf(f, "    <%s", tag);
			put_attribute(f, "message", c->message);
			put_attribute(f, "type", c->type);
			fputc('>', f);
			put_escaped(f, c->notes, false);
			fprintf(f, "</%s>\n", tag);
		}
		put_text_element(f, "system-out", c->out, c->out_cut);
		put_text_element(f, "system-err", c->err, c->err_cut);
		fputs("  </testcase>\n", f);
	}
	fputs("</testsuite>\n", f);
	if (fflush(f) != 0 || ferror(f)) {
		if (errno == 0)
			errno = EIO;
		return -1;
	}
	return 0;
}
