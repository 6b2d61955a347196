# The kernel-mutant lab: a small x86_64 kernel from Debian's kernel source,
# unchanged and with each mutant of vm/mutants/, boots the amd64 suite file;
# the row passes only if every mutant is caught as its header says. The
# source, the build tree and every kernel are kept in the kernel cache, so
# a second run builds only what changed.
set(mutants_suite ${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}})
if(NOT mutants_suite)
	kernel_cannot_run(kernel/mutants/x86_64
		"the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
else()
	cmake_host_system_information(RESULT mutants_jobs QUERY NUMBER_OF_LOGICAL_CORES)
	add_test(NAME kernel/mutants/x86_64
		COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/mutants-row ${EXEC_CHECKS_SKIP_LOG}
			kernel/mutants/x86_64 ${mutants_suite} --jobs ${mutants_jobs})
	set_tests_properties(kernel/mutants/x86_64 PROPERTIES
		SKIP_REGULAR_EXPRESSION "^skipped: "
		ENVIRONMENT "${kernel_env}"
		# It builds a kernel with every core: alone, or it starves the
		# timed rows beside it.
		RUN_SERIAL TRUE
		TIMEOUT 2400)
endif()
