# SPDX-License-Identifier: MIT
# cmake -DTABLE=checks.tsv -DIN=page.1.in -DOUT=page.1 -DPROJECT_VERSION=V
#       -P man-checks.cmake
# Makes a manual page whose source lists the checks from the build's table
# of checks, so that a check added to the suite is in the page with no edit
# of it: @EXEC_CHECK_MAN_LIST@ becomes an entry for each check, in suite
# order (its name, its summary and a reference to its own page), and
# @EXEC_CHECK_MAN_SEE_ALSO@ a SEE ALSO line for each check's page. The
# source may add a sentence to a check's entry with a comment line
#   .\" note NAME TEXT
# (a note for no check of the table stops the build, as it is stale).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check-table.cmake)
exec_checks_read_table(${TABLE})

# The pages a summary names without their section, for the reader.
set(page_sections execv=3)
# What a check that needs more of the platform does where it lacks it, by
# what it needs (the table's third field).
set(needs_ptrace_text "exits 4 (skipped) where a process may not trace its child")
set(needs_robust-futexes_text "exits 4 (skipped) where the platform has no robust futexes")

file(STRINGS ${IN} note_lines REGEX "^\\.\\\\\" note ")
foreach(line IN LISTS note_lines)
	if(NOT line MATCHES "^\\.\\\\\" note ([^ ]+) (.+)$")
		message(FATAL_ERROR "${IN}: a note is \".\\\" note NAME TEXT\": ${line}")
	endif()
	if(NOT CMAKE_MATCH_1 IN_LIST EXEC_CHECK_TABLE_NAMES)
		message(FATAL_ERROR "${IN} has a note for ${CMAKE_MATCH_1}, which is no check of ${TABLE}")
	endif()
	set(note_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# A summary as roff text: a backslash escaped, a manual page in bold with
# its section.
function(roff_summary text out)
	string(REPLACE "\\" "\\e" text "${text}")
	# A line that begins with a dot or a quote would be a request.
	string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
	string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)\\(([1-8])\\)" "\\\\fB\\1\\\\fR(\\2)" text "${text}")
	foreach(page IN LISTS page_sections)
		string(REPLACE "=" ";" page "${page}")
		list(GET page 0 name)
		list(GET page 1 section)
		string(REGEX REPLACE "(^| )${name}( |$|[,;.])" "\\1\\\\fB${name}\\\\fR(${section})\\2" text "${text}")
	endforeach()
	set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(EXEC_CHECK_MAN_LIST "")
set(EXEC_CHECK_MAN_SEE_ALSO "")
foreach(name IN LISTS EXEC_CHECK_TABLE_NAMES)
	roff_summary("${EXEC_CHECK_TABLE_${name}_SUMMARY}" summary)
	set(needs "${EXEC_CHECK_TABLE_${name}_NEEDS}")
	if(NOT needs STREQUAL "-")
		if(NOT DEFINED needs_${needs}_text)
			message(FATAL_ERROR "${TABLE}: ${name} needs ${needs}, which this page cannot describe: "
				"add needs_${needs}_text to cmake/man-checks.cmake")
		endif()
		string(APPEND summary "; ${needs_${needs}_text}")
	endif()
	string(APPEND EXEC_CHECK_MAN_LIST ".TP\n.B ${name}\n${summary}; see\n.BR ${name} (1).\n")
	if(DEFINED note_${name})
		string(APPEND EXEC_CHECK_MAN_LIST "${note_${name}}\n")
	endif()
	string(APPEND EXEC_CHECK_MAN_SEE_ALSO ".BR ${name} (1),\n")
endforeach()
# Each ends with a newline of its own, which the source's line has.
string(REGEX REPLACE "\n$" "" EXEC_CHECK_MAN_LIST "${EXEC_CHECK_MAN_LIST}")
string(REGEX REPLACE "\n$" "" EXEC_CHECK_MAN_SEE_ALSO "${EXEC_CHECK_MAN_SEE_ALSO}")
configure_file(${IN} ${OUT} @ONLY)
