# CDSCap's renderer operations (the capture layer's graphs), with their tests. Kept apart from
# the graph library's own list so that the two can be joined by adding these sources to it.
add_library(app_graph_ds_cap STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/ds_cap_letterbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ds_cap_renderers.cpp)
target_include_directories(app_graph_ds_cap PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(app_graph_ds_cap PUBLIC platform_media platform_ui)
vex_platform_warnings(app_graph_ds_cap)

if(VEX_BUILD_TESTS)
  vex_platform_test(app_ds_cap_tests LABELS app_graph
    LIBS app_graph_ds_cap
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ds_cap_renderers_test.cpp)
endif()
