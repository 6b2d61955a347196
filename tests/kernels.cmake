# Kernel rows: the check exists to test kernels, so the matrix boots Debian's
# own on every processor it has a kernel for, under qemu-system-* with
# software emulation, with two CPUs, and runs the static build of that
# processor as a child of /init; and Debian's user-mode Linux runs them the
# same way. Each kernel is fetched once (kernel/fetch/FLAVOUR, a fixture the
# rows of that flavour need) into one cache that every build tree and the
# scripts share, and never installed. Rows that cannot run here skip with
# the reason outside CI and fail under CI.

set(EXEC_CHECKS_KERNEL_FLAVOURS
	"cloud-amd64;amd64;rt-amd64;6.12-amd64;6.12-rt-amd64;686;arm64;armmp;armmp-lpae;5kc-malta;powerpc64le;s390x"
	CACHE STRING "Debian kernel flavours the kernel rows boot")
set(EXEC_CHECKS_KERNEL_SMP 2 CACHE STRING "CPUs each kernel row boots with")

set(EXEC_CHECKS_KERNEL_CACHE "$ENV{EXEC_CHECK_KERNEL_CACHE}" CACHE PATH
	"Where Debian's kernels are kept for every build tree (empty: vm/fetch-debian-kernel's default, ~/.cache/exec-tid-check/kernels)")

set(kernel_row ${PROJECT_SOURCE_DIR}/tests/vm/kernel-row)
# What each fetch row found, for the boot rows; relative to the build tree,
# where the rows run. The kernels themselves are in the shared cache.
set(kernel_records kernels)
# The table of checks, from which kernel-row reads what each check's OK line
# begins with.
set(kernel_env "SKIP_LOG=${EXEC_CHECKS_SKIP_LOG}" "EXEC_CHECK_TABLE=${EXEC_CHECK_TABLE}")
if(EXEC_CHECKS_KERNEL_CACHE)
	list(APPEND kernel_env "EXEC_CHECK_KERNEL_CACHE=${EXEC_CHECKS_KERNEL_CACHE}")
endif()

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
	elseif(flavour STREQUAL "5kc-malta")
		set(arch mips64el)
	else()
		message(FATAL_ERROR "no processor known for kernel flavour '${flavour}'")
	endif()
	set(${out} ${arch} PARENT_SCOPE)
endfunction()

# The CPUs a row of the processor boots with.
function(kernel_smp arch out)
	if(arch STREQUAL mips64el)
		set(${out} 1 PARENT_SCOPE)
	else()
		set(${out} ${EXEC_CHECKS_KERNEL_SMP} PARENT_SCOPE)
	endif()
endfunction()

# A row registered like the variants' cannot-build rows: run, but only to
# say why it cannot, skipping outside CI and failing under it.
function(kernel_cannot_run name why)
	add_test(NAME ${name}
		COMMAND bash -c [=[. "$0"; TEST_NAME=$1 SKIP_LOG=$2; cannot_run "$3"]=]
			${PROJECT_SOURCE_DIR}/tests/lib.sh ${name} ${EXEC_CHECKS_SKIP_LOG} "${why}")
	set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()

# kernel_row(NAME FLAVOUR STATUS TEXTS ARGS...): boots FLAVOUR with ARGS for
# run-on-kernel and expects its exit STATUS and every "|"-separated TEXT; a
# TEXT "{ok CHECK}" is the beginning of CHECK's OK line, which kernel-row
# reads from the table of checks.
function(kernel_row name flavour status texts)
	add_test(NAME ${name}
		COMMAND ${kernel_row} boot ${kernel_records} ${flavour} ${status} ${texts} ${ARGN}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(${name} PROPERTIES
		FIXTURES_REQUIRED kernel-${flavour}
		ENVIRONMENT "TEST_NAME=${name};${kernel_env}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		# A boot is bounded by run-on-kernel's own timeout; this only
		# catches the harness itself hanging.
		TIMEOUT 600)
endfunction()

function(kernel_fetch flavour)
	kernel_flavour_arch(${flavour} arch)
	add_test(NAME kernel/fetch/${flavour}
		COMMAND ${kernel_row} fetch ${kernel_records} ${flavour}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(kernel/fetch/${flavour} PROPERTIES
		FIXTURES_SETUP kernel-${flavour}
		ENVIRONMENT "TEST_NAME=kernel/fetch/${flavour};${kernel_env}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		# Flavours of one processor share its package lists; the script
		# takes them one at a time (and so do other build trees' rows),
		# and so do these tests, so that none holds a job slot only to
		# wait.
		RESOURCE_LOCK debian-packages-${arch}
		TIMEOUT 900)
endfunction()

# What a release program says when it passes, as kernel_row's TEXTS: a
# check's OK line ("{ok CHECK}", from the table of checks) and its status;
# the runner's KTAP is read by the harness itself.
function(kernel_pass_texts program path n out)
	get_filename_component(name ${path} NAME)
	set(texts "")
	if(program IN_LIST EXEC_CHECK_PROGRAMS)
		set(texts "{ok ${program}}|")
	endif()
	set(${out} "${texts}[${n}] ${name} status 0" PARENT_SCOPE)
endfunction()

foreach(flavour IN LISTS EXEC_CHECKS_KERNEL_FLAVOURS)
	kernel_flavour_arch(${flavour} arch)
	kernel_fetch(${flavour})
	# The static programs for the processor, the very files that ship; a
	# companion program joins the list, and the harness runs each in turn.
	set(programs "")
	foreach(program IN LISTS EXEC_CHECKS_RELEASE_PROGRAMS)
		list(APPEND programs ${EXEC_CHECKS_${arch}_PROGRAM_${program}})
	endforeach()
	if(NOT programs)
		if(DEFINED EXEC_CHECKS_${arch}_MISSING)
			kernel_cannot_run(kernel/${flavour} "${EXEC_CHECKS_${arch}_MISSING}")
		else()
			kernel_cannot_run(kernel/${flavour}
				"the ${arch} variant is not built (add it to EXEC_CHECKS_VARIANTS)")
		endif()
		continue()
	endif()
	kernel_smp(${arch} smp)
	set(texts "${smp} CPUs")
	set(n 0)
	foreach(program IN LISTS EXEC_CHECKS_RELEASE_PROGRAMS)
		math(EXPR n "${n} + 1")
		kernel_pass_texts(${program} ${EXEC_CHECKS_${arch}_PROGRAM_${program}} ${n} pass)
		string(APPEND texts "|${pass}")
	endforeach()
	kernel_row(kernel/${flavour} ${flavour} 0 "${texts}"
		--smp ${smp} ${programs})
endforeach()

# The suite in one file, booted alone as /init with no busybox, on the first
# flavour of each processor: its KTAP on the console is the verdict, with a
# summary line. One boot runs every check, so these rows are cheap.
list(LENGTH EXEC_CHECK_PROGRAMS check_count)
set(suite_arches "")
foreach(flavour IN LISTS EXEC_CHECKS_KERNEL_FLAVOURS)
	kernel_flavour_arch(${flavour} arch)
	if(arch IN_LIST suite_arches)
		continue()
	endif()
	list(APPEND suite_arches ${arch})
	set(suite ${EXEC_CHECKS_${arch}_PROGRAM_${EXEC_CHECK_RUNNER}})
	if(NOT suite)
		kernel_cannot_run(kernel/suite/${flavour}
			"the ${arch} variant is not built (add it to EXEC_CHECKS_VARIANTS)")
		continue()
	endif()
	kernel_smp(${arch} smp)
	if(smp EQUAL 1)
		set(cpus "1 CPU")
	else()
		set(cpus "${smp} CPUs")
	endif()
	kernel_row(kernel/suite/${flavour} ${flavour} 0
		"KTAP version 1|1..${check_count}|run-on-kernel: Linux |, ${cpus}, |${check_count} passed, 0 failed, 0 skipped of ${check_count} planned|totals: pass:${check_count} fail:0"
		--smp ${smp} ${suite})
endforeach()

# armel has no Debian kernel that qemu boots (its flavours are for Marvell
# boards and the Raspberry Pi), but its programs are ARM EABI ones that
# the armhf kernels run: its suite file boots on armmp.
if("armmp" IN_LIST EXEC_CHECKS_KERNEL_FLAVOURS)
	if(EXEC_CHECKS_armel_PROGRAM_${EXEC_CHECK_RUNNER})
		kernel_row(kernel/suite/armmp/armel armmp 0
			"KTAP version 1|1..${check_count}|run-on-kernel: Linux |, ${EXEC_CHECKS_KERNEL_SMP} CPUs, |${check_count} passed, 0 failed, 0 skipped of ${check_count} planned|totals: pass:${check_count} fail:0"
			--smp ${EXEC_CHECKS_KERNEL_SMP} ${EXEC_CHECKS_armel_PROGRAM_${EXEC_CHECK_RUNNER}})
	else()
		kernel_cannot_run(kernel/suite/armmp/armel
			"the armel variant is not built (add it to EXEC_CHECKS_VARIANTS)")
	endif()
endif()

# The harness itself, on the cloud kernel (the quickest to boot): what it
# must refuse, and what it must hand on.
set(cloud cloud-amd64)
if(NOT cloud IN_LIST EXEC_CHECKS_KERNEL_FLAVOURS)
	kernel_fetch(${cloud})
endif()

# The runner's own arguments reach it as /init, on a kernel under qemu and
# under user-mode Linux, whose command line ends with what it adds itself:
# two checks run three times each. A check name that the table of checks
# beside the suite file lacks is refused before the boot (255), as is what
# --runner-args cannot hand on; with no table beside it, the runner's own
# refusal, read from the console, is the same mistake of the harness's
# user (255): shown under user-mode Linux, whose console loses nothing when
# /init exits.
if(EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER})
	set(suite ${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}})
	get_filename_component(suite_name ${suite} NAME)
	set(suite_alone ${CMAKE_CURRENT_BINARY_DIR}/suite-alone/${suite_name})
	add_custom_command(OUTPUT ${suite_alone}
		COMMAND ${CMAKE_COMMAND} -E copy ${suite} ${suite_alone}
		DEPENDS ${suite} VERBATIM)
	add_custom_target(suite_alone ALL DEPENDS ${suite_alone})
	set(repeated "1..2|# 3 runs: 3 passed, 0 broke, 0 could not run, 0 skipped|2 passed, 0 failed, 0 skipped of 2 planned")
	foreach(row
			"kernel/runner-args/repeat;${cloud};0;--repeat 3 exec-race-check exec-tid-check;${repeated};${suite}"
			"kernel/runner-args/unknown-check;${cloud};255;--repeat 2 no-such-check;--runner-args: no-such-check is no check of;${suite}"
			"kernel/uml/runner-args/repeat;uml;0;--repeat 3 exec-race-check exec-tid-check;${repeated};${suite}"
			"kernel/uml/runner-args/unknown-check;uml;255;no-such-check;refused the arguments it was given (--runner-args no-such-check)|exec-checks: no check is called \"no-such-check\";${suite_alone}")
		list(GET row 0 name)
		list(GET row 1 flavour)
		list(GET row 2 status)
		list(GET row 3 args)
		list(GET row 4 texts)
		list(GET row 5 program)
		kernel_row(${name} ${flavour} ${status} "${texts}" --runner-args "${args}" ${program})
	endforeach()
	foreach(refusal
			"not-the-runner|--runner-args is for the runner as /init|--repeat 2|$<TARGET_FILE:always_fails>"
			"unquotable-word|cannot carry 'a\"b' to /init as one word|a\"b|${suite}"
			"help|--help runs no check|--help|${suite}"
			"twice|--append already has|--repeat 2|--append|-- exec-tid-check|${suite}")
		string(REPLACE "|" ";" refusal "${refusal}")
		list(POP_FRONT refusal name text)
		kernel_row(kernel/runner-args/refuses-${name} ${cloud} 255 "${text}" --runner-args ${refusal})
	endforeach()
else()
	kernel_cannot_run(kernel/runner-args "the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
endif()

# A static stand-in that says FAIL: the harness must give 1, never 0.
add_executable(always_fails fixtures/always_fails.c)
target_link_options(always_fails PRIVATE -static)
kernel_row(kernel/failure-is-handed-on ${cloud} 1
	"FAIL: Parent PID|[1] always_fails status 1"
	$<TARGET_FILE:always_fails>)

# Two programs run in turn: the failure is handed on though the other passed,
# and each one's status is printed.
if(EXEC_CHECKS_amd64_PROGRAM)
	get_filename_component(name ${EXEC_CHECKS_amd64_PROGRAM} NAME)
	kernel_row(kernel/each-program-counts ${cloud} 1
		"[1] ${name} status 0|[2] always_fails status 1"
		${EXEC_CHECKS_amd64_PROGRAM} $<TARGET_FILE:always_fails>)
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

# Static stand-ins for runs the harness must read rightly once the kernel
# has started /init, each built with its behaviour (fixtures/vm_stand_in.c).
foreach(how hangs crashes-kernel ktap-pass ktap-not-ok ktap-skips-only ktap-short)
	string(REPLACE "-" "_" target vm_stand_in_${how})
	add_executable(${target} fixtures/vm_stand_in.c)
	target_compile_definitions(${target} PRIVATE VM_STAND_IN="${how}")
	target_link_options(${target} PRIVATE -static)
endforeach()

# A program that hangs after the kernel started it (an exec deadlock is
# what a bisect would hunt), and a kernel that panics while it runs: both
# "bad" (1), never the 125 that would make git bisect skip every commit.
# What the hanging program wrote is shown while it hangs, not only once the
# time is up.
kernel_row(kernel/hang-after-init-is-failure ${cloud} 1
	"{early Creating thread 0}|{early [1] running vm_stand_in_hangs}|vm_stand_in_hangs did not finish within 40 s|0 of 1 programs passed"
	--timeout 40 $<TARGET_FILE:vm_stand_in_hangs>)
kernel_row(kernel/crash-after-init-is-failure ${cloud} 1
	"the kernel crashed after it started /init|sysrq triggered crash"
	$<TARGET_FILE:vm_stand_in_crashes_kernel>)

# KTAP, as a test runner prints it: read it, not only the exit status. Each
# of these exits 0; only the first passes, and it has a skip.
kernel_row(kernel/ktap-pass ${cloud} 0
	"[1] vm_stand_in_ktap_pass KTAP: 2 passed, 0 failed, 1 skipped of 3 planned|1 of 1 programs passed"
	$<TARGET_FILE:vm_stand_in_ktap_pass>)
kernel_row(kernel/ktap-failures ${cloud} 1
	"[1] vm_stand_in_ktap_not_ok did not pass: 1 of its KTAP results not ok|[2] vm_stand_in_ktap_skips_only did not pass: every KTAP result was a skip|[3] vm_stand_in_ktap_short did not pass: only 2 of 3 planned KTAP results came out|0 of 3 programs passed"
	$<TARGET_FILE:vm_stand_in_ktap_not_ok> $<TARGET_FILE:vm_stand_in_ktap_skips_only>
	$<TARGET_FILE:vm_stand_in_ktap_short>)

# Stand-ins for the runner as /init (fixtures/runner_stand_in.c), named as
# the suite file is, so that the harness boots each alone: a run with a skip
# passes; one not ok, a hang and a runner that powers off before its totals
# (a result short) each fail (1), never 0 and never 125. The hanging
# runner's first result is shown while it hangs.
foreach(how skips not-ok hangs short)
	add_executable(exec-checks-stand-in-${how} fixtures/runner_stand_in.c)
	target_compile_definitions(exec-checks-stand-in-${how} PRIVATE RUNNER_STAND_IN="${how}")
	target_link_options(exec-checks-stand-in-${how} PRIVATE -static)
endforeach()
kernel_row(kernel/suite/skips-pass ${cloud} 0
	"ok 2 second # SKIP|2 passed, 0 failed, 1 skipped of 3 planned|totals: pass:2 fail:0 xfail:0 xpass:0 skip:1 error:0"
	$<TARGET_FILE:exec-checks-stand-in-skips>)
kernel_row(kernel/suite/not-ok-is-failure ${cloud} 1
	"not ok 2 second|did not pass: 1 of its KTAP results not ok|2 passed, 1 failed, 0 skipped of 3 planned"
	$<TARGET_FILE:exec-checks-stand-in-not-ok>)
kernel_row(kernel/suite/hang-is-failure ${cloud} 1
	"{early ok 1 first}|exec-checks-stand-in-hangs did not finish within 20 s|only 1 of 3 planned KTAP results came out|totals: none"
	--timeout 20 $<TARGET_FILE:exec-checks-stand-in-hangs>)
kernel_row(kernel/suite/short-is-failure ${cloud} 1
	"ok 2 second|stopped before its totals line|only 2 of 3 planned KTAP results came out|totals: none"
	$<TARGET_FILE:exec-checks-stand-in-short>)
# --runner boots any one program as /init, whatever its name, but one only.
kernel_row(kernel/suite/runner-option ${cloud} 1
	"vm_stand_in_ktap_short stopped before its totals line"
	--runner $<TARGET_FILE:vm_stand_in_ktap_short>)
kernel_row(kernel/suite/refuses-two-runners ${cloud} 255
	"--runner boots one program as /init, not 2"
	--runner $<TARGET_FILE:always_fails> $<TARGET_FILE:always_fails>)

# The suite file as the machine's init, booted by the release's own qemu
# line with no harness cleaning the console: its KTAP starts on a line of
# its own, after the firmware's screen codes, every check passes, and it
# powers off (tests/vm/console-row).
set(console_suite ${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}})
if(console_suite)
	add_test(NAME kernel/suite/console-line
		COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/console-row ${kernel_records} ${cloud}
			${console_suite} ${EXEC_CHECK_TABLE}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(kernel/suite/console-line PROPERTIES
		FIXTURES_REQUIRED kernel-${cloud}
		ENVIRONMENT "TEST_NAME=kernel/suite/console-line;${kernel_env}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		TIMEOUT 300)
else()
	kernel_cannot_run(kernel/suite/console-line
		"the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
endif()

# The LAVA job that vm/lava-job writes, run with lava-run as a lab's worker
# would, on the cloud kernel: the real suite gives every case pass; a skip
# is a skip; a result not ok fails its case and the totals case; a runner
# that powers off before its totals, or hangs, fails the job, since a case
# that never came out fails nothing in LAVA (tests/vm/lava-row).
function(lava_row name flavour suite timeout results)
	add_test(NAME ${name}
		COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/lava-row ${kernel_records} ${flavour}
			${suite} ${timeout} "${results}" ${ARGN}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(${name} PROPERTIES
		FIXTURES_REQUIRED kernel-${flavour}
		ENVIRONMENT "TEST_NAME=${name};${kernel_env}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		TIMEOUT 900)
endfunction()
set(suite_cases "")
foreach(program IN LISTS EXEC_CHECK_PROGRAMS)
	string(REPLACE "-" "_" case ${program})
	string(APPEND suite_cases "${case}=pass ")
endforeach()
foreach(arch_flavour amd64:${cloud} arm64:arm64 mips64el:5kc-malta)
	string(REPLACE ":" ";" arch_flavour ${arch_flavour})
	list(GET arch_flavour 0 arch)
	list(GET arch_flavour 1 flavour)
	if(NOT EXEC_CHECKS_${arch}_PROGRAM_${EXEC_CHECK_RUNNER})
		kernel_cannot_run(kernel/lava/suite/${flavour}
			"the ${arch} variant is not built (add it to EXEC_CHECKS_VARIANTS)")
	elseif(flavour IN_LIST EXEC_CHECKS_KERNEL_FLAVOURS OR flavour STREQUAL cloud)
		lava_row(kernel/lava/suite/${flavour} ${flavour}
			${EXEC_CHECKS_${arch}_PROGRAM_${EXEC_CHECK_RUNNER}} 300
			"${suite_cases}totals=pass job=pass")
	endif()
endforeach()
# The runner's own arguments, given to the job: one check, run three
# times, is the job's one case besides the totals.
if(EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER})
	lava_row(kernel/lava/runner-args ${cloud} ${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}} 300
		"exec_race_check=pass totals=pass job=pass" "--runner-args=--repeat 3 exec-race-check")
endif()
lava_row(kernel/lava/skips ${cloud} $<TARGET_FILE:exec-checks-stand-in-skips> 300
	"first=pass second=skip third=pass totals=pass job=pass")
lava_row(kernel/lava/not-ok ${cloud} $<TARGET_FILE:exec-checks-stand-in-not-ok> 300
	"first=pass second=fail third=pass totals=fail job=pass")
lava_row(kernel/lava/short ${cloud} $<TARGET_FILE:exec-checks-stand-in-short> 300
	"first=pass second=pass job=fail")
lava_row(kernel/lava/hangs ${cloud} $<TARGET_FILE:exec-checks-stand-in-hangs> 20
	"first=pass job=fail")

# The generator itself, with no boot: lava-run must accept its job and
# device dictionary as they are (--validate), and it refuses, with 255 and
# the reason, a suite file that is no program or is for another processor.
if(EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER} AND EXEC_CHECKS_arm64_PROGRAM_${EXEC_CHECK_RUNNER})
add_test(NAME kernel/lava/job
	COMMAND bash -c [=[
		set -u
		top=$1 suite=$2 foreign=$3 result=0
		work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
		: > "$work/vmlinuz"
		check() {
			want=$1 text=$2; shift 2
			out=$("$top/vm/lava-job" "$@" 2>&1); got=$?
			echo "lava-job $*: status $got: $out"
			[ "$got" = "$want" ] || { echo "expected status $want"; result=1; }
			echo "$out" | grep -qF -- "$text" || { echo "expected "$text""; result=1; }
		}
		check 0 "wrote $work/out/job.yaml" --output "$work/out" "$work/vmlinuz" "$suite"
		check 255 "is not an ELF program" --output "$work/out" "$work/vmlinuz" "$work/vmlinuz"
		check 255 "is for arm64, not for amd64" --arch amd64 --output "$work/out" "$work/vmlinuz" "$foreign"
		check 255 "unknown option --no-such" --no-such "$work/vmlinuz" "$suite"
		check 0 "wrote $work/args/job.yaml" --runner-args "--repeat 2 exec-race-check" --output "$work/args" "$work/vmlinuz" "$suite"
		grep -qF -- '-append "console=ttyS0 panic=-1 -- --repeat 2 exec-race-check"' "$work/args/job.yaml" ||
			{ echo "the job does not hand the runner its arguments: $(grep image_arg "$work/args/job.yaml")"; result=1; }
		check 255 "--runner-args: --help runs no check" --runner-args --help --output "$work/args" "$work/vmlinuz" "$suite"
		gzip -dc "$work/out/initramfs.cpio.gz" | cpio -t --quiet > "$work/list"
		[ "$(cat "$work/list")" = init ] || { echo "the initramfs holds more than /init: $(cat "$work/list")"; result=1; }
		if ! command -v lava-run >/dev/null; then
			. "$top/tests/lib.sh"
			[ "$result" = 0 ] || exit 1
			cannot_run "lava-run is not installed (Debian package lava-dispatcher)"
		fi
		for job in out args; do
			lava-run --validate --job-id exec-checks-validate-$$ --output-dir "$work/v-$job" \
				--device "$work/$job/device.yaml" "$work/$job/job.yaml" > "$work/validate" 2>&1 ||
				{ echo "lava-run --validate refused the job in $job:"; tail -n 20 "$work/validate"; result=1; }
		done
		exit $result
	]=] bash ${PROJECT_SOURCE_DIR} ${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}}
		${EXEC_CHECKS_arm64_PROGRAM_${EXEC_CHECK_RUNNER}})
# Its skip comes after the lines of the cases that ran.
set_tests_properties(kernel/lava/job PROPERTIES SKIP_REGULAR_EXPRESSION "(^|\n)skipped: "
	ENVIRONMENT "TEST_NAME=kernel/lava/job;${kernel_env}")
else()
	kernel_cannot_run(kernel/lava/job "the amd64 and arm64 variants, whose suite files this row needs, are not built")
endif()

# What the harness refuses before the boot, with status 255 and the reason,
# so that git bisect run stops instead of blaming a commit: a dynamic
# program, one for another processor, a missing one, a bad option, a
# busybox for another processor.
kernel_row(kernel/refuses-dynamic ${cloud} 255
	"is dynamically linked"
	$<TARGET_FILE:exec-tid-check>)
if(EXEC_CHECKS_arm64_PROGRAM)
	kernel_row(kernel/refuses-wrong-processor ${cloud} 255
		"is for aarch64, but the kernel is for x86_64"
		${EXEC_CHECKS_arm64_PROGRAM})
	kernel_row(kernel/refuses-wrong-busybox ${cloud} 255
		"busybox ${EXEC_CHECKS_arm64_PROGRAM} is for aarch64, but the kernel is for x86_64"
		--busybox ${EXEC_CHECKS_arm64_PROGRAM} $<TARGET_FILE:always_fails>)
else()
	kernel_cannot_run(kernel/refuses-wrong-processor
		"the arm64 variant, the foreign program this row needs, is not built")
	kernel_cannot_run(kernel/refuses-wrong-busybox
		"the arm64 variant, the foreign program this row needs, is not built")
endif()
kernel_row(kernel/refuses-missing-program ${cloud} 255
	"no program at no-such-program"
	no-such-program)
kernel_row(kernel/refuses-bad-option ${cloud} 255
	"unknown option --no-such-option|usage: vm/run-on-kernel"
	--no-such-option $<TARGET_FILE:always_fails>)

# git bisect run with the harness, as the docs give it, on a small history
# of good, unbuildable, unbootable, hanging and failing commits: it must
# name the first that hangs; and on one with a misuse of the harness, it
# must stop without blaming a commit.
if(EXEC_CHECKS_amd64_PROGRAM)
	add_test(NAME kernel/bisect
		COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/bisect-row ${kernel_records}
			${EXEC_CHECKS_amd64_PROGRAM} $<TARGET_FILE:always_fails>
			$<TARGET_FILE:vm_stand_in_hangs> $<TARGET_FILE:exec-tid-check>
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(kernel/bisect PROPERTIES
		FIXTURES_REQUIRED kernel-${cloud}
		ENVIRONMENT "TEST_NAME=kernel/bisect;${kernel_env}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		TIMEOUT 600)
else()
	kernel_cannot_run(kernel/bisect "the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
endif()

# Told no program, the harness runs the newest release file of every check
# its table names (checks-VERSION.tsv) for the kernel's processor, with two
# CPUs, or the newest suite file alone when there is one; with none built,
# with no table or with a table naming a check with no file it refuses to
# start.
if(EXEC_CHECKS_amd64_PROGRAM)
	set(programs "")
	foreach(program IN LISTS EXEC_CHECK_PROGRAMS)
		list(APPEND programs ${EXEC_CHECKS_amd64_PROGRAM_${program}})
	endforeach()
	add_test(NAME kernel/default-programs
		COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/default-programs-row ${kernel_records}
			${PROJECT_VERSION} $<TARGET_FILE:always_fails>
			${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}}
			${EXEC_CHECKS_DIST_DIR}/checks-${PROJECT_VERSION}.tsv ${programs}
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(kernel/default-programs PROPERTIES
		FIXTURES_REQUIRED kernel-${cloud}
		ENVIRONMENT "TEST_NAME=kernel/default-programs;${kernel_env}"
		SKIP_REGULAR_EXPRESSION "^skipped: "
		TIMEOUT 600)
else()
	kernel_cannot_run(kernel/default-programs "the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
endif()

# The shared cache's promises, in empty caches of the test's own: progress
# on a terminal, fetches at once downloading once, reuse, --offline, and
# only what a boot needs kept.
add_test(NAME kernel/cache COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/cache-row)
set_tests_properties(kernel/cache PROPERTIES
	ENVIRONMENT "TEST_NAME=kernel/cache;SKIP_LOG=${EXEC_CHECKS_SKIP_LOG}"
	SKIP_REGULAR_EXPRESSION "^skipped: "
	TIMEOUT 900)

# --help is for people: the usage on stdout, status 0, and no boot.
add_test(NAME kernel/help
	COMMAND sh -c [=[
		out=$("$1" --help 2>/dev/null) || { echo "--help gave status $?"; exit 1; }
		for text in "usage: vm/run-on-kernel" "--smp N" "125 " "255 "; do
			echo "$out" | grep -qF -- "$text" || { echo "no \"$text\" in --help's stdout:"; echo "$out"; exit 1; }
		done
		echo "--help: $(echo "$out" | wc -l) lines on stdout, status 0"
	]=] sh ${PROJECT_SOURCE_DIR}/vm/run-on-kernel)

# What each vm script says of itself, with no boot: its whole --help, its
# --version, one list of flavours wherever one is given, and the processor
# it was given named when it does not know it.
add_test(NAME kernel/script-texts
	COMMAND ${PROJECT_SOURCE_DIR}/tests/vm/script-texts ${PROJECT_VERSION})

# Debian's user-mode Linux, the package installed (user-mode-linux): the
# same initramfs, read the same way, with its one CPU. Its own exit status
# is not the verdict.
add_test(NAME kernel/find/uml
	COMMAND ${kernel_row} installed ${kernel_records} uml
	WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(kernel/find/uml PROPERTIES
	FIXTURES_SETUP kernel-uml
	ENVIRONMENT "TEST_NAME=kernel/find/uml;${kernel_env}"
	SKIP_REGULAR_EXPRESSION "^skipped: ")
if(EXEC_CHECKS_amd64_PROGRAM)
	set(texts "user-mode Linux|1 CPUs")
	set(programs "")
	set(n 0)
	foreach(program IN LISTS EXEC_CHECKS_RELEASE_PROGRAMS)
		math(EXPR n "${n} + 1")
		list(APPEND programs ${EXEC_CHECKS_amd64_PROGRAM_${program}})
		kernel_pass_texts(${program} ${EXEC_CHECKS_amd64_PROGRAM_${program}} ${n} pass)
		string(APPEND texts "|${pass}")
	endforeach()
	kernel_row(kernel/uml uml 0 "${texts}" ${programs})
else()
	kernel_cannot_run(kernel/uml "the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
endif()
# The suite file alone as user-mode Linux's /init, read the same way.
if(EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER})
	kernel_row(kernel/uml/suite uml 0
		"KTAP version 1|run-on-kernel: Linux |, 1 CPU, |${check_count} passed, 0 failed, 0 skipped of ${check_count} planned"
		${EXEC_CHECKS_amd64_PROGRAM_${EXEC_CHECK_RUNNER}})
else()
	kernel_cannot_run(kernel/uml/suite "the amd64 variant is not built (add it to EXEC_CHECKS_VARIANTS)")
endif()
kernel_row(kernel/uml/failure-is-handed-on uml 1
	"FAIL: Parent PID|[1] always_fails status 1"
	$<TARGET_FILE:always_fails>)
kernel_row(kernel/uml/panic-is-could-not-run uml 125
	"the kernel did not start /init|Kernel panic"
	--append rdinit=/no-such-init $<TARGET_FILE:always_fails>)
