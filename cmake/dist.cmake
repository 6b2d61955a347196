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
