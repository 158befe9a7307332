# Run by the windows_packages target (cmake -P): installs the bundle into a
# staging folder, makes the installer with NSIS and the portable zip of the
# same folder in DIST, and fails when the bundle or the installer outgrows
# its size. Takes -D BUILD, STAGE (a folder named as the zip's top folder),
# DIST, VERSION, MAKENSIS, NSI, ICON, PUBLISHER.

cmake_policy(VERSION 3.25)
set(bundle_limit 30000000)
set(installer_limit 12000000)

if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis is missing: Debian's nsis package has it")
endif()

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${STAGE}" --strip
                        --component Unspecified
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# The installer's list of files and the uninstaller's, from the bundle itself:
# the uninstaller deletes these by name and then only the folders left empty.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
set(install "; Made by packages.cmake from the bundle: the files the installer writes.\n")
set(uninstall "; Made by packages.cmake from the bundle: the files the uninstaller deletes.\n")
set(folder "-")
set(folders)
set(bytes 0)
foreach(file IN LISTS files)
  get_filename_component(dir "${file}" DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  string(REPLACE "/" "\\" windows_dir "${dir}")
  if(NOT dir STREQUAL folder)
    set(folder "${dir}")
    if(dir STREQUAL "")
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "SetOutPath \"$INSTDIR\\${windows_dir}\"\n")
    endif()
  endif()
  while(NOT dir STREQUAL "")
    list(APPEND folders "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  string(APPEND install "File \"${STAGE}/${file}\"\n")
  string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
  file(SIZE "${STAGE}/${file}" size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
# Every folder that holds a file, each before the folder holding it (a name
# sorts before the names under it: the list is sorted, then reversed).
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(dir IN LISTS folders)
  string(REPLACE "/" "\\" windows_dir "${dir}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_dir}\"\n")
endforeach()
get_filename_component(lists "${STAGE}" DIRECTORY)
file(WRITE "${lists}/install-files.nsh" "${install}")
file(WRITE "${lists}/uninstall-files.nsh" "${uninstall}")

if(bytes GREATER bundle_limit)
  message(FATAL_ERROR "the bundle is ${bytes} bytes, more than ${bundle_limit}")
endif()
math(EXPR kib "(${bytes} + 1023) / 1024")

file(MAKE_DIRECTORY "${DIST}")
set(installer "${DIST}/zorvend-${VERSION}-setup.exe")
set(zip "${DIST}/zorvend-${VERSION}-windows-x64.zip")
file(REMOVE "${installer}" "${zip}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DVERSION=${VERSION}" "-DBUNDLE_KB=${kib}"
          "-DFILES=${lists}/install-files.nsh" "-DUNFILES=${lists}/uninstall-files.nsh"
          "-DLICENSE=${STAGE}/LICENSE.txt" "-DICON=${ICON}" "-DPUBLISHER=${PUBLISHER}"
          "-DOUTFILE=${installer}" "${NSI}"
  COMMAND_ERROR_IS_FATAL ANY)

# The zip holds one folder, named as the staging folder, its files in the
# order of the lists.
get_filename_component(top "${STAGE}" NAME)
list(TRANSFORM files PREPEND "${top}/" OUTPUT_VARIABLE entries)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip ${entries}
                WORKING_DIRECTORY "${lists}" COMMAND_ERROR_IS_FATAL ANY)

file(SIZE "${installer}" installer_bytes)
file(SIZE "${zip}" zip_bytes)
list(LENGTH files count)
message(STATUS "bundle: ${count} files, ${bytes} bytes (at most ${bundle_limit})")
message(STATUS "${installer}: ${installer_bytes} bytes (at most ${installer_limit})")
message(STATUS "${zip}: ${zip_bytes} bytes")
if(installer_bytes GREATER installer_limit)
  message(FATAL_ERROR "the installer is ${installer_bytes} bytes, more than ${installer_limit}")
endif()
