# What `cmake --install` puts where, and the Debian package made of it.

# Compressed as Debian wants them; -n leaves the name and time out of the
# gzip header, so the bytes depend on the text alone.
find_program(GZIP gzip REQUIRED)
set(TARVO_GZIPPED)
foreach(source doc/tarvo.1 packaging/deb/changelog)
  get_filename_component(name ${source} NAME)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${gzipped}
    DEPENDS ${source} VERBATIM)
  list(APPEND TARVO_GZIPPED ${gzipped})
endforeach()
add_custom_target(tarvo_docs ALL DEPENDS ${TARVO_GZIPPED})

install(TARGETS tarvo RUNTIME DESTINATION bin)
# A stripped install (the package's) drops the compiler's notes too, as
# dh_strip does: nothing reads them at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:tarvo>\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarvo.1.gz DESTINATION share/man/man1)
install(FILES README.md packaging/deb/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION share/doc/tarvo)

# A Debian package of the above: `cpack -G DEB` in a Release build directory.
set(CPACK_PACKAGE_NAME tarvo)
set(TARVO_PACKAGE_MAINTAINER "tarvo developers <tarvo@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mouse-first text editor for the terminal")
# Lines of at most 80 columns; an empty line becomes the " ." separator.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tarvo edits one UTF-8 file of up to 8 MiB in a terminal, locally or over"
  "SSH. Every command is within reach of the mouse (a toolbar, click to place"
  "the cursor, drag to select, wheel to scroll) and of the usual shortcuts; a"
  "second input mode offers a small subset of Vim's keys."
  ""
  "Saves are atomic and refuse to overwrite changes that another program made"
  "to the file since it was loaded. Unsaved text is written beside the file"
  "when the terminal goes away.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
# The libraries the binary links, with the versions it needs, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Offers tarvo as the `editor` alternative, as Debian's editors do.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
