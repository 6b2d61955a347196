/*
 * Carries a signal mask across the exec as text: the launcher formats it, and the verifier parses
 * it back and compares it with the mask it finds.
 */
#include "exec-signals-check/signal_set.h"

#include <string.h>

void format_signal_set(const sigset_t *set, char text[signal_set_text_size])
{
	static const char digits[] = "0123456789abcdef";
	char *out = text;

	*out++ = '0';
	*out++ = 'x';
	// From the highest group of four signals down, the first digit
	// written being the first that is not 0.
	bool started = false;
	// With SIGRTMAX at 64, base starts at 60, the digit for signals 61 to 64.
	for (int base = (SIGRTMAX - 1) / 4 * 4; base >= 0; base -= 4) {
		int digit = 0;
		for (int bit = 0; bit < 4; bit++)
			if (base + bit + 1 <= SIGRTMAX &&
			    sigismember(set, base + bit + 1) == 1)
				digit |= 1 << bit;
		if (digit != 0 || started || base == 0) {
			*out++ = digits[digit];
			started = true;
		}
	}
	*out = '\0';
}

static int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool parse_signal_set(const char *text, sigset_t *set)
{
	if (strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0)
		text += 2;
	size_t length = strlen(text);
	if (length == 0)
		return false;
	// A bad digit further on returns false with set already partly filled, so set counts only on
	// true.
	sigemptyset(set);
	for (size_t i = 0; i < length; i++) {
		int digit = hex_digit(text[i]);
		if (digit < 0)
			return false;
		// The last digit holds signals 1 to 4.
		size_t base = (length - 1 - i) * 4;
		for (int bit = 0; bit < 4; bit++) {
			// Clear bits skip the range check below, so leading zeros pass at any length.
			if ((digit & (1 << bit)) == 0)
				continue;
			// In "400000" the 4 has base 20 and bit 2, which gives signal 23.
			size_t signal = base + bit + 1;
			if (signal > static_cast<size_t>(SIGRTMAX))
				return false;
			sigaddset(set, static_cast<int>(signal));
		}
	}
	return true;
}

bool same_signal_sets(const sigset_t *a, const sigset_t *b, int except)
{
	// Comparing with 1 makes an error from sigismember count as absent.
	for (int signal = 1; signal <= SIGRTMAX; signal++)
		if (signal != except &&
		    (sigismember(a, signal) == 1) != (sigismember(b, signal) == 1))
			return false;
	return true;
}
