#!/usr/bin/env python3
"""Checks the configure-time check of the libraries' order
(cmake/LibraryOrder.cmake), on a small project made here.

The project's folders stand lowest first as the tree's do: the facts
(hwinfo/), the business logic (BLL/), the UI kit (uikit/) and a page folder
(UI/online/), and a stand-in under shipped/ that links the lowest. Each case
plants one way in which a library reaches one of a later folder, or the
stand-in one of the product's; the configure must fail and name the way, and
pass without it.

    library_order_check.py <source folder>
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmake_fixture import Project, check_file  # noqa: E402

FILES = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(Fixture C)
set(FOLDERS base hwinfo BLL uikit UI/online)
foreach(dir IN LISTS FOLDERS)
  add_subdirectory(${dir})
endforeach()
# an imported library of no folder, as the dependencies are
add_library(deps::glue INTERFACE IMPORTED GLOBAL)
set_property(TARGET deps::glue PROPERTY INTERFACE_LINK_LIBRARIES base)
add_subdirectory(shipped/sdk)
include(plant.cmake OPTIONAL)
include("{check}")
velmora_check_library_order(${FOLDERS})
velmora_check_stand_in_links(MAY_LINK base LIBRARIES ${FOLDERS})
""",
    "shipped/sdk/CMakeLists.txt": """add_library(sdk SHARED ../../main.c)
add_library(sdk_page OBJECT ../../main.c)
target_link_libraries(sdk PRIVATE base deps::glue $<TARGET_OBJECTS:sdk_page>)
""",
    "base/CMakeLists.txt": "add_library(base STATIC ../main.c)\n",
    "hwinfo/CMakeLists.txt": "add_library(hwinfo STATIC ../main.c)\ntarget_link_libraries(hwinfo PUBLIC base)\n",
    "BLL/CMakeLists.txt": """add_library(bll_record STATIC ../main.c)
add_library(bll STATIC ../main.c)
target_link_libraries(bll PUBLIC bll_record hwinfo deps::glue)
""",
    "uikit/CMakeLists.txt": """add_library(uikit STATIC ../main.c)
add_library(uikit::alias ALIAS uikit)
add_library(uikit_objs OBJECT kit.c)
target_link_libraries(uikit PUBLIC base)
""",
    "UI/online/CMakeLists.txt": """add_library(ui_online STATIC ../../main.c)
target_link_libraries(ui_online PRIVATE bll uikit)
""",
    "main.c": "int main(void) { return 0; }\n",
    "uikit/kit.c": "int kit(void) { return 0; }\n",
    "UI/online/page.c": "int page(void) { return 0; }\n",
}

PROJECT = Project(FILES, check_file("LibraryOrder.cmake"))


class LibraryOrder(unittest.TestCase):
    def test_the_fixture_passes_as_its_folders_stand(self):
        run = PROJECT.configure(None)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_each_way_to_a_later_folder_is_named(self):
        cases = [
            ("the business logic links the UI kit", ("BLL/CMakeLists.txt", "target_link_libraries(bll PUBLIC uikit)"),
             "bll -> uikit (uikit/ comes after BLL/)"),
            ("the business logic reaches it through the facts' library",
             ("hwinfo/CMakeLists.txt", "target_link_libraries(hwinfo PUBLIC uikit)"),
             "bll -> hwinfo -> uikit (uikit/ comes after BLL/)"),
            ("a private link through an alias",
             ("hwinfo/CMakeLists.txt", "target_link_libraries(hwinfo PRIVATE uikit::alias)"),
             "hwinfo -> uikit (uikit/ comes after hwinfo/)"),
            ("through an imported library of no folder",
             ("plant.cmake", "set_property(TARGET deps::glue APPEND PROPERTY INTERFACE_LINK_LIBRARIES uikit)"),
             "bll -> deps::glue -> uikit (uikit/ comes after BLL/)"),
            ("the lowest library links a page folder's",
             ("plant.cmake", "target_link_libraries(base PUBLIC ui_online)"),
             "base -> ui_online (UI/online/ comes after base/)"),
            ("as a link-only generator expression",
             ("plant.cmake", 'target_link_libraries(bll PRIVATE "$<LINK_ONLY:uikit>")'),
             "bll -> uikit (uikit/ comes after BLL/)"),
            ("an imported library's link-only entry",
             ("plant.cmake",
              'set_property(TARGET deps::glue APPEND PROPERTY INTERFACE_LINK_LIBRARIES "$<LINK_ONLY:ui_online>")'),
             "bll -> deps::glue -> ui_online (UI/online/ comes after BLL/)"),
            ("a later folder's source compiled in",
             ("hwinfo/CMakeLists.txt", "target_sources(hwinfo PRIVATE ../uikit/kit.c)"),
             "hwinfo compiles uikit/kit.c (uikit/ comes after hwinfo/)"),
            ("a later folder's source handed on by an imported library",
             ("plant.cmake", "set_property(TARGET deps::glue APPEND PROPERTY INTERFACE_SOURCES "
              "${CMAKE_SOURCE_DIR}/UI/online/page.c)"),
             "bll -> deps::glue compiles UI/online/page.c (UI/online/ comes after BLL/)"),
            ("a later folder's objects compiled in",
             ("hwinfo/CMakeLists.txt", "target_sources(hwinfo PRIVATE $<TARGET_OBJECTS:uikit_objs>)"),
             "hwinfo -> uikit_objs (uikit/ comes after hwinfo/)"),
            ("a later folder's objects handed on by an imported library",
             ("plant.cmake", "set_property(TARGET deps::glue APPEND PROPERTY INTERFACE_SOURCES "
              "$<TARGET_OBJECTS:uikit_objs>)"),
             "bll -> deps::glue -> uikit_objs (uikit/ comes after BLL/)"),
            ("a stand-in links a library of the product",
             ("shipped/sdk/CMakeLists.txt", "target_link_libraries(sdk PRIVATE hwinfo)"),
             "sdk -> hwinfo (hwinfo/ is the product's)"),
            ("a stand-in reaches one through an imported library",
             ("plant.cmake", "set_property(TARGET deps::glue APPEND PROPERTY INTERFACE_LINK_LIBRARIES bll)"),
             "sdk -> deps::glue -> bll (BLL/ is the product's)"),
            ("a stand-in compiles a product library's objects in",
             ("shipped/sdk/CMakeLists.txt", "target_sources(sdk PRIVATE $<TARGET_OBJECTS:uikit_objs>)"),
             "sdk -> uikit_objs (uikit/ is the product's)"),
        ]
        PROJECT.assert_each_fails_naming(self, cases)


if __name__ == "__main__":
    unittest.main()
