# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the shell rows of the tests share (tests/check-*, tests/vm/*),
# sourced by each: the rule for a row that cannot run here, and readers of
# the build's table of checks (checks.tsv, which the runner's --list=table
# writes), so that no row spells out a check's name, threads or OK line.
#
# A row that is handed its skip log and test name as arguments sets
# SKIP_LOG and TEST_NAME from them; the kernel rows get both from CTest's
# environment.

# cannot_run REASON...: the row cannot run here. Outside CI it is skipped,
# and says why where ctest shows it ("skipped: ", the rows'
# SKIP_REGULAR_EXPRESSION) and in the skip log that is shown after the run,
# so that a skip is never taken for a pass; under CI, which installs every
# tool the rows need, it fails.
cannot_run() {
	if [ -n "${CI:-}" ]; then
		echo "cannot run under CI: $*"
		exit 1
	fi
	echo "skipped: $*"
	if [ -n "${SKIP_LOG:-}" ]; then
		echo "${TEST_NAME:-${0##*/}}: $*" >>"$SKIP_LOG"
	fi
	exit 0
}

# The placeholders an OK form may hold (src/common/check.h), each a number.
check_placeholders=(pid main thread tid traced signal)

# check_row TABLE NAME: reads NAME's line of TABLE into check_threads,
# check_needs, check_failing, check_ok_form and check_summary. A check
# the table does not have is no check this row knows anything about: it
# says so, naming the check and the table, and returns 1.
check_row() {
	local table=$1 want=$2 name rest
	if [ ! -s "$table" ]; then
		echo "no table of checks at $table (the build writes it: target check_table)"
		return 1
	fi
	while IFS=$'\t' read -r name check_threads check_needs check_failing check_ok_form \
		check_summary rest; do
		[ "$name" = "$want" ] || continue
		if [ -z "$check_summary" ] || [ -n "$rest" ] || ! [[ $check_threads =~ ^[1-9][0-9]*$ ]]; then
			echo "$table: the line of $want is not name, threads, needs, failing arguments, OK form, summary"
			return 1
		fi
		return 0
	done <"$table"
	echo "$want is no check of $table: nothing is known of it here"
	return 1
}

# check_names TABLE: the checks of TABLE, one a line, in suite order; fails,
# saying why, where there is no table or it names no check.
check_names() {
	local table=$1
	if [ ! -s "$table" ]; then
		echo "no table of checks at $table (the build writes it: target check_table)" >&2
		return 1
	fi
	cut -f 1 "$table"
}

# ere_quote TEXT: TEXT as an extended regular expression that matches it
# and nothing else.
ere_quote() {
	sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$1"
}

# ok_form_ere FORM: the OK form as an extended regular expression for its
# whole line (anchored): each placeholder a number, and a placeholder met
# again the same number as where it was first met (a back-reference, as
# exec-tid-check's "{pid} == ... {pid}"). A brace that is no placeholder an
# OK line may hold makes it fail, saying which, rather than match loosely.
ok_form_ere() {
	local form=$1 ere='' name n=0 known
	local -A group=()
	while [[ $form == *'{'* ]]; do
		ere+=$(ere_quote "${form%%\{*}")
		form=${form#*\{}
		name=${form%%\}*}
		known=0
		for p in "${check_placeholders[@]}"; do
			[ "$p" = "$name" ] && known=1
		done
		if [ "$name" = "$form" ]; then
			echo "ok_form_ere: a { with no } in the OK form" >&2
			return 1
		fi
		# {more}, at the end alone: what the run could not check.
		if [ "$name" = more ] && [ "$form" = 'more}' ]; then
			printf '^%s(; .+)?$\n' "$ere"
			return 0
		fi
		if [ "$known" = 0 ]; then
			echo "ok_form_ere: {$name} is no placeholder of an OK line" >&2
			return 1
		fi
		form=${form#*\}}
		if [ -n "${group[$name]:-}" ]; then
			ere+="\\${group[$name]}"
		else
			n=$((n + 1))
			group[$name]=$n
			ere+='([0-9]+)'
		fi
	done
	printf '^%s%s$\n' "$ere" "$(ere_quote "$form")"
}

# ok_form_text FORM: the OK form's fixed text, up to its first placeholder,
# for a reader that takes fixed strings.
ok_form_text() {
	printf '%s\n' "${1%%\{*}"
}

# progress_lines THREADS: what a check's launcher writes on standard output
# as it starts THREADS threads.
progress_lines() {
	local i
	for ((i = 0; i < $1; i++)); do
		echo "Creating thread $i"
	done
}

# lines_mismatch FILE ERE...: FILE's lines against the EREs, one a line in
# turn (each anchored as it needs); says where the first does not match, or
# which is missing or left over, and returns 1; returns 0, saying nothing,
# where each line matches its own and there are as many of each.
lines_mismatch() {
	local file=$1 i
	shift
	local -a want=("$@") lines
	mapfile -t lines <"$file"
	for ((i = 0; i < ${#want[@]} || i < ${#lines[@]}; i++)); do
		if [ "$i" -ge "${#lines[@]}" ] || [ "$i" -ge "${#want[@]}" ] ||
			! [[ ${lines[$i]} =~ ${want[$i]} ]]; then
			echo "line $((i + 1)): \"${lines[$i]:-(none)}\", expected ${want[$i]:-(none)}"
			return 1
		fi
	done
}
