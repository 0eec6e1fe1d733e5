# The UI-table generator stops the build on a faulty name list or layout.
add_test(NAME ui_tables_check
  COMMAND /usr/bin/python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/ui_tables_check.py ${CMAKE_SOURCE_DIR}/res/tables/make_ui_tables.py)
set_tests_properties(ui_tables_check PROPERTIES TIMEOUT 60)
