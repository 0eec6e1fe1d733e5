#!/usr/bin/env python3
"""Checks the configure-time check that nothing of the test world ships
(cmake/ShippedLinks.cmake), on a small project made here.

The project has a program and a stand-in under shipped/ that ship, a library
under testworld/, and a demo program that links the test world (allowed: it
is not shipped). Each case plants one way in which the test world reaches what
ships; the configure must fail and name the way, and pass without it.

    shipped_links_check.py <source folder>
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmake_fixture import Project, check_file  # noqa: E402

FILES = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(Fixture C)
add_library(base STATIC base.c)
add_library(engine STATIC engine.c)
target_link_libraries(engine PUBLIC base)
add_library(helpers STATIC helpers.c)
target_link_libraries(helpers PRIVATE engine)
add_subdirectory(shipped)
add_subdirectory(testworld)
add_subdirectory(app)
# demo: links the test world, ships nothing
add_executable(demo main.c)
target_link_libraries(demo PRIVATE helpers world)
include(plant.cmake OPTIONAL)
include("{check}")
velmora_check_shipped_links(prog)
""",
    "shipped/CMakeLists.txt": "add_subdirectory(sdk)\n",
    "shipped/sdk/CMakeLists.txt": "add_library(sdk SHARED ../../base.c)\ntarget_link_libraries(sdk PRIVATE base)\n",
    "testworld/CMakeLists.txt": "add_subdirectory(world)\n",
    "testworld/world/CMakeLists.txt": "add_library(world STATIC world.c)\nadd_library(world::alias ALIAS world)\n"
                                      "add_library(world_objs OBJECT world.c)\n",
    "testworld/world/world.c": "int world(void) { return 1; }\n",
    "app/CMakeLists.txt": "add_executable(prog ../main.c)\ntarget_link_libraries(prog PRIVATE helpers)\n",
    "base.c": "int base(void) { return 0; }\n",
    "engine.c": "int engine(void) { return 0; }\n",
    "helpers.c": "int helpers(void) { return 0; }\n",
    "main.c": "int main(void) { return 0; }\n",
}

PROJECT = Project(FILES, check_file("ShippedLinks.cmake"))


class ShippedLinks(unittest.TestCase):
    def test_the_fixture_passes_though_its_demo_links_the_world(self):
        run = PROJECT.configure(None)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_each_way_into_what_ships_is_named(self):
        cases = [
            ("the program links it", ("app/CMakeLists.txt", "target_link_libraries(prog PRIVATE world)"),
             "prog -> world (a target of the test world)"),
            ("through a library's usage requirements",
             ("plant.cmake", "target_link_libraries(base PUBLIC world)"),
             "prog -> helpers -> engine -> base -> world"),
            ("a library links it privately", ("plant.cmake", "target_link_libraries(helpers PRIVATE world)"),
             "prog -> helpers -> world"),
            ("through an alias", ("app/CMakeLists.txt", "target_link_libraries(prog PRIVATE world::alias)"),
             "prog -> world"),
            ("a stand-in under shipped/ links it",
             ("shipped/sdk/CMakeLists.txt", "target_link_libraries(sdk PRIVATE world)"), "sdk -> world"),
            ("the program compiles a world source",
             ("app/CMakeLists.txt", "target_sources(prog PRIVATE ../testworld/world/world.c)"),
             "prog compiles testworld/world/world.c"),
            ("as a link-only generator expression",
             ("app/CMakeLists.txt", 'target_link_libraries(prog PRIVATE "$<LINK_ONLY:world>")'),
             "prog -> world (a target of the test world)"),
            ("under a configuration's condition, through an alias",
             ("plant.cmake", 'target_link_libraries(engine PUBLIC "$<$<CONFIG:Release>:world::alias>")'),
             "prog -> helpers -> engine -> world (a target of the test world)"),
            ("a library hands a world source on",
             ("plant.cmake", "target_sources(engine INTERFACE ${CMAKE_SOURCE_DIR}/testworld/world/world.c)"),
             "prog -> helpers -> engine compiles testworld/world/world.c"),
            ("the program compiles a world library's objects in",
             ("app/CMakeLists.txt", "target_sources(prog PRIVATE $<TARGET_OBJECTS:world_objs>)"),
             "prog -> world_objs (a target of the test world)"),
            ("a stand-in links a world library's objects",
             ("shipped/sdk/CMakeLists.txt", "target_link_libraries(sdk PRIVATE $<TARGET_OBJECTS:world_objs>)"),
             "sdk -> world_objs (a target of the test world)"),
        ]
        PROJECT.assert_each_fails_naming(self, cases)


if __name__ == "__main__":
    unittest.main()
