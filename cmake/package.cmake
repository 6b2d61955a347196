# SPDX-License-Identifier: MIT
#
# Installing the programs and packaging them for Debian.
#
#   exec_checks_install_program(NAME)
#
# installs the program target NAME and its manual page, made from
# man/NAME.1.in, and puts both in the Debian package. Call it once for each
# program the project ships.
#
# There are two installs of the same files. `cmake --install` for a plain
# prefix installs the program as built, its manual page as it is and the
# LICENSE. The Debian package (cpack -G DEB, or the package workflow preset)
# installs only the component "deb", which holds what Debian's policy asks
# for instead: the program stripped as dh_strip strips it, the manual page
# and changelog compressed with gzip -9n, and the licence as a
# machine-readable copyright file. Its files are made by the default build,
# since cpack only installs.

find_program(EXEC_CHECKS_GZIP gzip REQUIRED)
if(NOT CMAKE_STRIP)
	message(FATAL_ERROR "no strip found (Debian package binutils): "
		"the Debian package's program cannot be made")
endif()

set(EXEC_CHECKS_DEB_DIR ${PROJECT_BINARY_DIR}/deb)
# Directories the install makes are 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
	OWNER_READ OWNER_WRITE OWNER_EXECUTE
	GROUP_READ GROUP_EXECUTE
	WORLD_READ WORLD_EXECUTE)

# gzip -9n of IN as OUT: the most compression, and no name or time stamp, so
# that the same source makes the same package.
function(exec_checks_gzip in out)
	add_custom_command(OUTPUT ${out}
		COMMAND ${EXEC_CHECKS_GZIP} -9nc ${in} > ${out}
		DEPENDS ${in}
		COMMENT "Compressing ${out}")
endfunction()

function(exec_checks_install_program name)
	set(page ${PROJECT_BINARY_DIR}/${name}.1)
	set(source ${PROJECT_SOURCE_DIR}/man/${name}.1.in)
	file(READ ${source} source_text)
	install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
	if(source_text MATCHES "@EXEC_CHECK_MAN_LIST@")
		# A page that lists the checks is made from the table of checks
		# when the table is, so that a new check is in it with no edit.
		if(NOT TARGET check_table)
			# A cross build with no emulator cannot run its runner to
			# write the table, and installs no such page.
			message(STATUS "${name}(1) lists the checks from the table of checks, "
				"which this build cannot write (a cross build needs "
				"CMAKE_CROSSCOMPILING_EMULATOR): neither it nor a package is made")
			return()
		endif()
		add_custom_command(OUTPUT ${page}
			COMMAND ${CMAKE_COMMAND} -DTABLE=${EXEC_CHECK_TABLE} -DIN=${source}
				-DOUT=${page} -DPROJECT_VERSION=${PROJECT_VERSION}
				-P ${PROJECT_SOURCE_DIR}/cmake/man-checks.cmake
			DEPENDS ${source} ${EXEC_CHECK_TABLE} ${PROJECT_SOURCE_DIR}/cmake/man-checks.cmake
				${PROJECT_SOURCE_DIR}/cmake/check-table.cmake
			COMMENT "Listing the checks in ${name}(1)"
			VERBATIM)
		add_custom_target(man-${name} ALL DEPENDS ${page})
	else()
		configure_file(${source} ${page} @ONLY)
	endif()
	install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

	# Debian ships programs without symbols and without the .comment and
	# .note sections, which only say how they were built; the unwind
	# tables that pthread_exit needs stay.
	set(deb ${EXEC_CHECKS_DEB_DIR})
	add_custom_command(OUTPUT ${deb}/${name}
		COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
			-o ${deb}/${name} $<TARGET_FILE:${name}>
		DEPENDS ${name}
		COMMENT "Stripping ${name} for the Debian package"
		VERBATIM)
	exec_checks_gzip(${page} ${deb}/${name}.1.gz)
	add_custom_target(deb-${name} ALL DEPENDS ${deb}/${name} ${deb}/${name}.1.gz)
	install(PROGRAMS ${deb}/${name} DESTINATION ${CMAKE_INSTALL_BINDIR}
		COMPONENT deb EXCLUDE_FROM_ALL)
	install(FILES ${deb}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
		COMPONENT deb EXCLUDE_FROM_ALL)
endfunction()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
	DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's own documents: the licence in Debian's machine-readable
# format, the changelog, whose first entry must name this version, and the
# README, compressed as Debian compresses a document of its size.
exec_checks_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog
	${EXEC_CHECKS_DEB_DIR}/changelog.gz)
exec_checks_gzip(${PROJECT_SOURCE_DIR}/README.md ${EXEC_CHECKS_DEB_DIR}/README.md.gz)
add_custom_target(deb-doc ALL DEPENDS ${EXEC_CHECKS_DEB_DIR}/changelog.gz
	${EXEC_CHECKS_DEB_DIR}/README.md.gz)
install(FILES
		${PROJECT_SOURCE_DIR}/packaging/copyright
		${EXEC_CHECKS_DEB_DIR}/changelog.gz
		${EXEC_CHECKS_DEB_DIR}/README.md.gz
	DESTINATION ${CMAKE_INSTALL_DOCDIR}
	COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME exec-checks)
set(CPACK_PACKAGE_VENDOR "exec-checks developers")
set(EXEC_CHECKS_MAINTAINER "exec-checks developers <maintainers@exec-checks.invalid>"
	CACHE STRING "Maintainer field of the Debian package; set your own when you publish one")
set(CPACK_PACKAGE_CONTACT "${EXEC_CHECKS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
	"checks of execve in a process with several threads")
# The description is made from the checks' summaries in the table of
# checks, when cpack runs, since the build writes the table
# (cmake/package-description.cmake).
set(CPACK_EXEC_CHECK_TABLE ${EXEC_CHECK_TABLE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-description.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Only the files made for the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
# dpkg-shlibdeps finds what the program links, the C library; glibc's
# pthread_exit, with which exec-tid-check ends, also loads libgcc_s.so.1 by
# dlopen, which no tool can see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgcc-s1 (>= 3.0)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
