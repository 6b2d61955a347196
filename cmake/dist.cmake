# In a variant's sub-build: each released program, stripped, written to
# EXEC_CHECKS_DIST_DIR as <program>-<version>-<Debian architecture>, with
# its debug information beside it in <that name>.debug (found by gdb through
# the debug link). The outer build tests these very files and sums them.
if(EXEC_CHECKS_DIST_DIR)
	foreach(program IN LISTS EXEC_CHECKS_RELEASE_PROGRAMS)
		set(out ${EXEC_CHECKS_DIST_DIR}/${program}-${PROJECT_VERSION}-${EXEC_CHECKS_DIST_ARCH})
		add_custom_command(TARGET ${program} POST_BUILD
			COMMAND ${CMAKE_COMMAND} -E make_directory ${EXEC_CHECKS_DIST_DIR}
			COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${out}.debug
			COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${out}.debug
				$<TARGET_FILE:${program}> ${out}
			VERBATIM)
	endforeach()
endif()

# In the outer build: the table of checks that its own runner writes
# (checks.tsv), copied beside the release files as checks-<version>.tsv, so
# that the release says which files are its checks (vm/run-on-kernel reads
# it) without running any of them. The sub-builds are cross builds, which
# may not run their runner; the table is the same for every processor.
#   exec_checks_dist_table(DIR OUT_VAR): the rule for DIR's copy, whose
#   path it sets in OUT_VAR.
function(exec_checks_dist_table dir out_var)
	if(NOT TARGET check_table)
		message(FATAL_ERROR "a release needs the table of checks beside its files, "
			"which this build cannot write: it cannot run its own runner "
			"(a cross build needs CMAKE_CROSSCOMPILING_EMULATOR)")
	endif()
	set(out ${dir}/checks-${PROJECT_VERSION}.tsv)
	add_custom_command(OUTPUT ${out}
		COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
		COMMAND ${CMAKE_COMMAND} -E copy ${EXEC_CHECK_TABLE} ${out}
		DEPENDS ${EXEC_CHECK_TABLE}
		VERBATIM)
	set(${out_var} ${out} PARENT_SCOPE)
endfunction()
