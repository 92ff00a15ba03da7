# ombrix-<version>-windows-x64.zip, as a user unpacks and runs it: one folder with bin/ombrix.exe,
# Ombrix/ beside bin/, the README and the licences.
set(OMBRIX_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "Copyright of the mingw-w64 runtime that ombrix.exe links statically")

set(zip_name ombrix-${OMBRIX_VERSION}-windows-x64)
set(zip_stage ${CMAKE_BINARY_DIR}/zip)
set(zip_tree ${zip_stage}/${zip_name})
file(MAKE_DIRECTORY ${zip_stage})
set(OMBRIX_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${zip_name}.zip)
configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt.in ${CMAKE_BINARY_DIR}/README-windows.txt @ONLY)
# The documents for reading get Windows line ends; the program's own data stays as it is.
set(crlf ${CMAKE_COMMAND})
set(crlf_script ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)

add_custom_command(OUTPUT ${OMBRIX_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_tree} ${OMBRIX_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_tree}/bin
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ombrix> ${zip_tree}/bin/
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/assets ${zip_tree}/Ombrix
    COMMAND ${crlf} -DFROM=${CMAKE_BINARY_DIR}/README-windows.txt -DTO=${zip_tree}/README.txt -P ${crlf_script}
    COMMAND ${crlf} -DFROM=${PROJECT_SOURCE_DIR}/LICENSE -DTO=${zip_tree}/LICENSE.txt -P ${crlf_script}
    COMMAND ${crlf} -DFROM=${OMBRIX_MINGW_COPYRIGHT} -DTO=${zip_tree}/LICENSE-mingw-w64.txt -P ${crlf_script}
    COMMAND ${crlf} -DFROM=${PROJECT_SOURCE_DIR}/assets/data/LICENSE-DejaVu.txt
            -DTO=${zip_tree}/Ombrix/data/LICENSE-DejaVu.txt -P ${crlf_script}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${OMBRIX_WINDOWS_ZIP} --format=zip ${zip_name}
    WORKING_DIRECTORY ${zip_stage}
    DEPENDS ombrix ${CMAKE_BINARY_DIR}/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE ${crlf_script}
    COMMENT "Packing ${zip_name}.zip")
add_custom_target(ombrix_windows_zip ALL DEPENDS ${OMBRIX_WINDOWS_ZIP})
