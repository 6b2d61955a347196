# SPDX-License-Identifier: MIT
# Other builds of the program, each made by a sub-build of this project and
# tested by the native command-line suite:
#   static   the native program, linked statically
#   i386     32-bit x86, static; runs natively on an x86_64 kernel
#   aarch64  64-bit Arm, static; runs under qemu-user
#   riscv64  64-bit RISC-V, static; runs under qemu-user
# For each variant V this sets EXEC_TID_CHECK_V_PROGRAM, and for those that
# need an emulator EXEC_TID_CHECK_V_BINFMT (the registration line's file);
# a variant whose compiler is missing gets EXEC_TID_CHECK_V_MISSING instead.

include(ExternalProject)

foreach(variant IN LISTS EXEC_TID_CHECK_VARIANTS)
	set(triplet "")
	set(binfmt "")
	if(variant STREQUAL "static")
	elseif(variant STREQUAL "i386")
		set(triplet i686-linux-gnu)
	elseif(variant STREQUAL "aarch64" OR variant STREQUAL "riscv64")
		set(triplet ${variant}-linux-gnu)
		set(binfmt /usr/lib/binfmt.d/qemu-${variant}.conf)
	else()
		message(FATAL_ERROR "unknown variant '${variant}' in EXEC_TID_CHECK_VARIANTS "
			"(static, i386, aarch64, riscv64)")
	endif()

	set(toolchain "")
	if(triplet)
		find_program(EXEC_TID_CHECK_${variant}_COMPILER ${triplet}-g++)
		if(NOT EXEC_TID_CHECK_${variant}_COMPILER)
			set(EXEC_TID_CHECK_${variant}_MISSING
				"${triplet}-g++ is not installed (Debian package g++-${triplet})")
			message(STATUS "variant ${variant}: ${EXEC_TID_CHECK_${variant}_MISSING}")
			continue()
		endif()
		set(toolchain -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/${triplet}.cmake)
	endif()

	set(dir ${CMAKE_BINARY_DIR}/variants/${variant})
	ExternalProject_Add(variant-${variant}
		SOURCE_DIR ${PROJECT_SOURCE_DIR}
		BINARY_DIR ${dir}
		CMAKE_ARGS
			${toolchain}
			-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
			-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
			-DBUILD_TESTING=OFF
			-DEXEC_TID_CHECK_STATIC=ON
			-DEXEC_TID_CHECK_HARDEN=${EXEC_TID_CHECK_HARDEN}
			-DEXEC_TID_CHECK_VARIANTS=
		BUILD_BYPRODUCTS ${dir}/exec-tid-check
		INSTALL_COMMAND ""
		# The sources are this project's own: rebuild whenever they change.
		BUILD_ALWAYS ON)
	set(EXEC_TID_CHECK_${variant}_PROGRAM ${dir}/exec-tid-check)
	set(EXEC_TID_CHECK_${variant}_BINFMT ${binfmt})
endforeach()
