# SPDX-License-Identifier: MIT
# What the vm scripts share: sourced, never run.

# script_help SCRIPT: the script's usage, as its header comment gives it,
# from its "# usage:" line to the comment's end, so that a paragraph added
# at the end is never cut off mid-sentence.
script_help() {
	sed -n '/^# usage:/,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$1"
}

# script_help_flavours SCRIPT: script_help, with its "@FLAVOURS@" line
# the list of fetch-debian-kernel's flavours, wrapped at its indentation.
script_help_flavours() {
	local list
	list=$("$(dirname "${BASH_SOURCE[0]}")"/fetch-debian-kernel --flavours | cut -d ' ' -f 1 |
		paste -sd ' ' | fold -s -w 60 | sed 's/ $//')
	script_help "$1" | awk -v list="$list" '
		/@FLAVOURS@/ { i = index($0, "@"); n = split(list, l, "\n")
			for (k = 1; k <= n; k++) print substr($0, 1, i - 1) l[k]; next }
		{ print }'
}

# script_version NAME: "NAME VERSION", as the checks' --version says theirs;
# the scripts are run from the source tree, whose CMakeLists.txt holds the
# version.
script_version() {
	local version
	version=$(sed -n '/^project(/,/)/s/^[[:space:]]*VERSION[[:space:]]\{1,\}\([0-9][0-9.]*\).*/\1/p' \
		"$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt" 2>/dev/null | head -n 1)
	[ -n "$version" ] || { echo "$1: no version: the source tree's CMakeLists.txt is missing or names none" >&2; return 1; }
	echo "$1 $version"
}

# runner_args_checked ME ARGS: ARGS, the runner's arguments for /init, as
# the words the kernel will hand on after "--" on its command line: split
# at spaces, with no quoting, so only words that need none are taken. Says
# why on stderr and returns 1 for anything else, and for --help, --version
# and --list, which run no check (and which user-mode Linux, reading its
# whole command line, would take for its own).
runner_args_checked() {
	local me=$1 w words
	read -r -a words <<<"$2"
	if ((${#words[@]} == 0)); then
		echo "$me: --runner-args is empty" >&2
		return 1
	fi
	for w in "${words[@]}"; do
		if ! [[ $w =~ ^[A-Za-z0-9_.,:/+=-]+$ ]]; then
			echo "$me: --runner-args: the kernel command line cannot carry '$w' to /init as one word" >&2
			return 1
		fi
		case $w in
		--help|--version|--list|--list=*)
			echo "$me: --runner-args: $w runs no check; run the suite file itself for it" >&2
			return 1 ;;
		esac
	done
	echo "${words[*]}"
}
