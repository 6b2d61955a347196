# Kernel rows: the check exists to test kernels, so the matrix boots Debian's
# own on every processor it has a kernel for, under qemu-system-* with
# software emulation, with two CPUs, and runs the static build of that
# processor as a child of /init. Each kernel is fetched once per build tree
# (kernel/fetch/FLAVOUR, a fixture the rows of that flavour need) into
# build/<preset>/kernels and never installed. Rows that cannot run here skip
# with the reason outside CI and fail under CI.

set(EXEC_TID_CHECK_KERNEL_FLAVOURS
	"cloud-amd64;amd64;rt-amd64;6.12-amd64;6.12-rt-amd64;686;arm64;armmp;armmp-lpae;powerpc64le;s390x"
	CACHE STRING "Debian kernel flavours the kernel rows boot")
set(EXEC_TID_CHECK_KERNEL_SMP 2 CACHE STRING "CPUs each kernel row boots with")

set(kernel_row ${PROJECT_SOURCE_DIR}/tests/vm/kernel-row)
set(kernel_cache kernels)   # relative to the build tree, where the rows run

# The Debian architecture whose static variant a flavour boots.
function(kernel_flavour_arch flavour out)
	if(flavour MATCHES "amd64$")
		set(arch amd64)
	elseif(flavour MATCHES "^686")
		set(arch i386)
	elseif(flavour MATCHES "^arm64")
		set(arch arm64)
	elseif(flavour MATCHES "^armmp")
		set(arch armhf)
	elseif(flavour MATCHES "^powerpc64le")
		set(arch ppc64el)
	elseif(flavour STREQUAL "s390x")
		set(arch s390x)
	else()
		message(FATAL_ERROR "no processor known for kernel flavour '${flavour}'")
	endif()
	set(${out} ${arch} PARENT_SCOPE)
endfunction()

# A row registered like the variants' cannot-build rows: run, but only to
# say why it cannot, skipping outside CI and failing under it.
function(kernel_cannot_run name why)
	add_test(NAME ${name}
		COMMAND sh -c [=[
			if [ -n "${CI:-}" ]; then echo "cannot run under CI: $1"; exit 1; fi
			echo "skipped: $1"
			echo "$2: $1" >> "$3"
		]=] sh "${why}" ${name} ${EXEC_TID_CHECK_SKIP_LOG})
	set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()

# kernel_row(NAME FLAVOUR STATUS TEXTS ARGS...): boots FLAVOUR with ARGS for
# run-on-kernel and expects its exit STATUS and every "|"-separated TEXT.
function(kernel_row name flavour status texts)
	add_test(NAME ${name}
		COMMAND ${kernel_row} boot ${kernel_cache} ${flavour} ${status} ${texts} ${ARGN}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(${name} PROPERTIES
		FIXTURES_REQUIRED kernel-${flavour}
		ENVIRONMENT "TEST_NAME=${name};SKIP_LOG=${EXEC_TID_CHECK_SKIP_LOG}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		# A boot is bounded by run-on-kernel's own timeout; this only
		# catches the harness itself hanging.
		TIMEOUT 600)
endfunction()

function(kernel_fetch flavour)
	kernel_flavour_arch(${flavour} arch)
	add_test(NAME kernel/fetch/${flavour}
		COMMAND ${kernel_row} fetch ${kernel_cache} ${flavour}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(kernel/fetch/${flavour} PROPERTIES
		FIXTURES_SETUP kernel-${flavour}
		ENVIRONMENT "TEST_NAME=kernel/fetch/${flavour};SKIP_LOG=${EXEC_TID_CHECK_SKIP_LOG}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		# Flavours of one processor share its package lists; the script
		# takes them one at a time, and so do these tests, so that none
		# holds a job slot only to wait.
		RESOURCE_LOCK debian-packages-${arch}
		TIMEOUT 900)
endfunction()

foreach(flavour IN LISTS EXEC_TID_CHECK_KERNEL_FLAVOURS)
	kernel_flavour_arch(${flavour} arch)
	kernel_fetch(${flavour})
	# The static programs for the processor, the very files that ship; a
	# companion program joins the list, and the harness runs each in turn.
	set(programs "")
	foreach(program IN LISTS EXEC_TID_CHECK_RELEASE_PROGRAMS)
		list(APPEND programs ${EXEC_TID_CHECK_${arch}_PROGRAM_${program}})
	endforeach()
	if(NOT programs)
		if(DEFINED EXEC_TID_CHECK_${arch}_MISSING)
			kernel_cannot_run(kernel/${flavour} "${EXEC_TID_CHECK_${arch}_MISSING}")
		else()
			kernel_cannot_run(kernel/${flavour}
				"the ${arch} variant is not built (add it to EXEC_TID_CHECK_VARIANTS)")
		endif()
		continue()
	endif()
	set(texts "${EXEC_TID_CHECK_KERNEL_SMP} CPUs")
	set(n 0)
	foreach(program IN LISTS programs)
		math(EXPR n "${n} + 1")
		get_filename_component(name ${program} NAME)
		string(APPEND texts "|OK: Parent PID|[${n}] ${name} status 0")
	endforeach()
	kernel_row(kernel/${flavour} ${flavour} 0 "${texts}"
		--smp ${EXEC_TID_CHECK_KERNEL_SMP} ${programs})
endforeach()

# The harness itself, on the cloud kernel (the quickest to boot): what it
# must refuse, and what it must hand on.
set(cloud cloud-amd64)
if(NOT cloud IN_LIST EXEC_TID_CHECK_KERNEL_FLAVOURS)
	kernel_fetch(${cloud})
endif()

# A static stand-in that says FAIL: the harness must give 1, never 0.
add_executable(always_fails fixtures/always_fails.c)
target_link_options(always_fails PRIVATE -static)
kernel_row(kernel/failure-is-handed-on ${cloud} 1
	"FAIL: Parent PID|[1] always_fails status 1"
	$<TARGET_FILE:always_fails>)

# Two programs run in turn: the failure is handed on though the other passed,
# and each one's status is printed.
if(EXEC_TID_CHECK_amd64_PROGRAM)
	get_filename_component(name ${EXEC_TID_CHECK_amd64_PROGRAM} NAME)
	kernel_row(kernel/each-program-counts ${cloud} 1
		"[1] ${name} status 0|[2] always_fails status 1"
		${EXEC_TID_CHECK_amd64_PROGRAM} $<TARGET_FILE:always_fails>)
endif()

# A kernel that panics before /init, and a machine that never runs: both
# "could not run" (125) with the console's last lines, never a FAIL, never
# a hang, never 0.
kernel_row(kernel/panic-is-could-not-run ${cloud} 125
	"the kernel did not start /init|Kernel panic"
	--append rdinit=/no-such-init $<TARGET_FILE:always_fails>)
kernel_row(kernel/hang-is-could-not-run ${cloud} 125
	"the kernel did not start /init within 5 s"
	--timeout 5 --qemu -S $<TARGET_FILE:always_fails>)

# Programs the initramfs could not run are refused before the boot, with
# status 1 and the reason: a dynamic one, one for another processor, a
# missing one.
kernel_row(kernel/refuses-dynamic ${cloud} 1
	"is dynamically linked"
	$<TARGET_FILE:exec-tid-check>)
if(EXEC_TID_CHECK_arm64_PROGRAM)
	kernel_row(kernel/refuses-wrong-processor ${cloud} 1
		"is for aarch64, but the kernel is for x86_64"
		${EXEC_TID_CHECK_arm64_PROGRAM})
else()
	kernel_cannot_run(kernel/refuses-wrong-processor
		"the arm64 variant, the foreign program this row needs, is not built")
endif()
kernel_row(kernel/refuses-missing-program ${cloud} 1
	"no program at no-such-program"
	no-such-program)
