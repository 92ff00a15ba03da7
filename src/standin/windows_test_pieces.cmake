# What the Windows test binaries take of the stand-in, built on the real SDK: the settable clocks
# and the processor-time counter on a fixture with their test hooks, which the tests' import shims
# put in the place of the DLLs' functions; and the D3DX10 loaders that Wine lacks, for the tests'
# own d3dx10_42. They are object libraries, so that their definitions go into the binary as its own
# objects do, ahead of the import libraries'.
set(windows_names UNICODE _UNICODE WIN32_LEAN_AND_MEAN)

add_library(standin_shared STATIC shared/report.cpp shared/wide_text.cpp)
target_include_directories(standin_shared PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/shared)
target_compile_definitions(standin_shared PUBLIC ${windows_names})

add_library(standin_test_hooks_headers INTERFACE)
target_include_directories(standin_test_hooks_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/test_hooks)

add_library(standin_clock_test_hooks OBJECT win32/clock_monotonic.cpp win32/clock_test_hooks.cpp)
target_include_directories(standin_clock_test_hooks PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32)
target_link_libraries(standin_clock_test_hooks PUBLIC standin_test_hooks_headers)
target_compile_definitions(standin_clock_test_hooks PRIVATE ${windows_names})
# The clocks are defined where the SDK declares the DLLs' functions imported.
set_source_files_properties(win32/clock_monotonic.cpp PROPERTIES COMPILE_OPTIONS "-Wno-attributes")

add_library(standin_pdh_test_hooks OBJECT pdh/pdh_procstat.cpp pdh/pdh_test_hooks.cpp)
target_include_directories(standin_pdh_test_hooks PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pdh)
target_link_libraries(standin_pdh_test_hooks PUBLIC standin_test_hooks_headers standin_shared)
# The stand-in's PDH header carries the status codes that the SDK keeps in pdhmsg.h.
set_source_files_properties(pdh/pdh_procstat.cpp PROPERTIES COMPILE_OPTIONS "-include;pdhmsg.h")

# The texture loader, on the public Direct3D 10 interface, and the effect parser, whose compiled
# form the tests' effect loader hands to Wine's shader compiler.
add_library(standin_d3dx10_loaders_internals OBJECT
    d3dx10/d3dx10_texture_file.cpp
    d3dx10/dds/d3dx10_dds_decode.cpp
    d3dx10/dds/d3dx10_dds_file.cpp
    d3dx10/dds/d3dx10_dds_reader.cpp
    d3dx10/effect/d3dx10_effect_lexer.cpp
    d3dx10/effect/d3dx10_effect_parser.cpp
)
target_include_directories(standin_d3dx10_loaders_internals
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/d3dx10/sdk ${CMAKE_CURRENT_SOURCE_DIR}/d3dx10/effect
           ${CMAKE_CURRENT_SOURCE_DIR}/d3dx10/effect/compiler
           ${CMAKE_CURRENT_SOURCE_DIR}/d3d10/compiled_effect
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/d3dx10/dds/reader ${CMAKE_CURRENT_SOURCE_DIR}/d3dx10/dds)
target_link_libraries(standin_d3dx10_loaders_internals PUBLIC standin_shared)
