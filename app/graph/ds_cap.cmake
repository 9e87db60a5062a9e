# CDSCap (derived from CDSBase): its renderer operations, with their tests. Kept apart from
# the graph library's own list so that the two can be joined by adding these sources to it.
add_library(app_graph_ds_cap STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/ds_cap_letterbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ds_cap_renderers.cpp)
target_include_directories(app_graph_ds_cap PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(app_graph_ds_cap PUBLIC app_graph platform_media platform_ui)
vex_platform_warnings(app_graph_ds_cap)

if(VEX_BUILD_TESTS)
  vex_platform_test(app_ds_cap_tests LABELS app_graph
    LIBS app_graph_ds_cap
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ds_cap_renderers_test.cpp)
endif()

# Pictures of each video renderer type letterboxing the test picture (scripts/screenshots.sh).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(ds_cap_renderer_shots ${CMAKE_CURRENT_LIST_DIR}/tools/ds_cap_renderer_shots.cpp)
target_link_libraries(ds_cap_renderer_shots PRIVATE app_graph_ds_cap Qt6::Widgets)
vex_platform_warnings(ds_cap_renderer_shots)
