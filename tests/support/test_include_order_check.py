#!/usr/bin/env python3
"""include_order_check.py names each include that goes the wrong way.

A small tree whose folders stand as the program's do passes; each case plants
one include in it.
"""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import include_order_check  # noqa: E402

TREE = {
    "CMakeLists.txt": "set(VELMORA_SUBSYSTEMS\n  log\n  Share\n  BLL\n  shipped/soui\n  uikit\n"
                      "  UI/common  # the pages' shared part\n  UI/online\n)\n",
    "log/QMLog.h": "#pragma once\n#include <windows.h>\n",
    "Share/Handles.h": '#pragma once\n#include "log/QMLog.h"\n#include "shipped/dk/XLDownloadSdk.h"\n',
    "BLL/WinPeCustomisation.cpp": '#include "BLL/WinPeCustomisation.h"\n#include "Share/Handles.h"\n',
    "BLL/WinPeCustomisation.h": "#pragma once\n",
    "shipped/soui/SWindow.h": '#pragma once\n#include "Share/Handles.h"\n#include "SObject.h"\n',
    "shipped/dk/XLDownloadSdk.h": "#pragma once\n",
    "shipped/dk/dk.cpp": '#include "shipped/dk/XLDownloadSdk.h"\n#include "log/QMLog.h"\n#include <spdlog/spdlog.h>\n',
    "uikit/EasyDlgBase.h": '#pragma once\n#include "shipped/soui/SWindow.h"\n#include "BLL/WinPeCustomisation.h"\n',
    "UI/common/HardwareInfoDlg.cpp": '#include "uikit/EasyDlgBase.h"\n',
    "UI/online/Page.cpp": '#include "UI/common/HardwareInfoDlg.h"\n  #  include "uikit/EasyDlgBase.h"\n'
                          '#include "../common/HardwareInfoDlg.h"\n#include <uikit/EasyDlgBase.h>\n',
    "app/main.cpp": '#include "UI/online/Page.h"\n',
    "tests/BLL/Test.cpp": '#include "UI/online/Page.h"\n#include "shipped/node/NodeTestApi.h"\n',
    "shipped/node/NodeTestApi.h": '#pragma once\n#include "shipped/node/WkeTypes.h"\n',
    "shipped/node/WkeTypes.h": "#pragma once\n",
    "uikit/WkeApi.h": '#pragma once\n#include "shipped/node/WkeTypes.h"\n',
}


def run_on(plant=None):
    with tempfile.TemporaryDirectory() as root:
        for name, text in TREE.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        if plant:
            name, line = plant
            with open(os.path.join(root, name), "a") as f:
                f.write(line + "\n")
        return include_order_check.faults(root)


class IncludeOrder(unittest.TestCase):
    def test_a_tree_that_keeps_the_order_passes(self):
        self.assertEqual(run_on(), [])

    def test_each_wrong_way_include_is_named(self):
        cases = [
            ("the logging base includes the utility library", ("log/QMLog.h", '#include "Share/WinApi.h"'),
             "log/QMLog.h:3 includes Share/WinApi.h: Share/ comes after log/"),
            ("the business logic includes a dialog base",
             ("BLL/WinPeCustomisation.cpp", '#include "uikit/EasyDlgBase.h"'),
             "BLL/WinPeCustomisation.cpp:3 includes uikit/EasyDlgBase.h: uikit/ comes after BLL/"),
            ("the business logic includes the toolkit",
             ("BLL/WinPeCustomisation.h", '#  include "shipped/soui/SWindow.h"'),
             "BLL/WinPeCustomisation.h:2 includes shipped/soui/SWindow.h: shipped/soui/ comes after BLL/"),
            ("a page's shared part includes a page", ("UI/common/HardwareInfoDlg.cpp", '#include "UI/online/Page.h"'),
             "UI/common/HardwareInfoDlg.cpp:2 includes UI/online/Page.h: UI/online/ comes after UI/common/"),
            ("a library includes the test world", ("Share/Handles.h", '#include "testworld/diskimage/World.h"'),
             "Share/Handles.h:4 includes testworld/diskimage/World.h: testworld/ stands above every library"),
            ("a library includes the program", ("uikit/EasyDlgBase.h", '#include "app/StartupSequence.h"'),
             "uikit/EasyDlgBase.h:4 includes app/StartupSequence.h: app/ stands above every library"),
            ("a stand-in includes the product", ("shipped/dk/dk.cpp", '#include "BLL/WinPeCustomisation.h"'),
             "shipped/dk/dk.cpp:4 includes BLL/WinPeCustomisation.h: a stand-in includes only log/, Share/ "
             "and shipped/"),
            ("written with angle brackets", ("BLL/WinPeCustomisation.cpp", "#include <uikit/EasyDlgBase.h>"),
             "BLL/WinPeCustomisation.cpp:3 includes uikit/EasyDlgBase.h: uikit/ comes after BLL/"),
            ("the program, with angle brackets", ("log/QMLog.h", "#include <app/StartupSequence.h>"),
             "log/QMLog.h:3 includes app/StartupSequence.h: app/ stands above every library"),
            ("a stand-in, with angle brackets", ("shipped/dk/dk.cpp", "#include <BLL/WinPeCustomisation.h>"),
             "shipped/dk/dk.cpp:4 includes BLL/WinPeCustomisation.h: a stand-in includes only log/, Share/ "
             "and shipped/"),
            ("a path up out of the folder", ("Share/Handles.h", '#include "../uikit/EasyDlgBase.h"'),
             "Share/Handles.h:4 includes uikit/EasyDlgBase.h: uikit/ comes after Share/"),
            ("a page's shared part up to a page", ("UI/common/HardwareInfoDlg.cpp", '#include "./../online/Page.h"'),
             "UI/common/HardwareInfoDlg.cpp:2 includes UI/online/Page.h: UI/online/ comes after UI/common/"),
            ("up to the test world", ("BLL/WinPeCustomisation.h", '#include "../testworld/diskimage/World.h"'),
             "BLL/WinPeCustomisation.h:2 includes testworld/diskimage/World.h: testworld/ stands above every "
             "library"),
            ("a way down and up again inside the name",
             ("BLL/WinPeCustomisation.cpp", '#include "Share/../uikit/EasyDlgBase.h"'),
             "BLL/WinPeCustomisation.cpp:3 includes uikit/EasyDlgBase.h: uikit/ comes after BLL/"),
            ("down and up again from a page's shared part",
             ("UI/common/HardwareInfoDlg.cpp", '#include "UI/common/./../online/Page.h"'),
             "UI/common/HardwareInfoDlg.cpp:2 includes UI/online/Page.h: UI/online/ comes after UI/common/"),
            ("a library includes through a macro", ("BLL/WinPeCustomisation.cpp", "#include PAGE_HEADER"),
             "BLL/WinPeCustomisation.cpp:3 includes through the macro PAGE_HEADER: write the header's name"),
            ("a stand-in includes through a macro", ("shipped/dk/dk.cpp", "  #  include DK_HEADER"),
             "shipped/dk/dk.cpp:4 includes through the macro DK_HEADER: write the header's name"),
            ("a library includes a stand-in's test-only header",
             ("uikit/WkeApi.h", '#include "shipped/node/NodeTestApi.h"'),
             "uikit/WkeApi.h:3 includes shipped/node/NodeTestApi.h: of shipped/node/ the product includes only "
             "its interface headers"),
            ("the program includes a stand-in's own header", ("app/main.cpp", "#include <shipped/dk/DkTasks.h>"),
             "app/main.cpp:2 includes shipped/dk/DkTasks.h: of shipped/dk/ the product includes only its "
             "interface headers"),
        ]
        for name, plant, fault in cases:
            with self.subTest(name):
                self.assertEqual(run_on(plant), [fault])

    def test_without_the_list_the_check_says_so(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
                f.write("project(x)\n")
            self.assertEqual(include_order_check.faults(root), ["CMakeLists.txt lists no VELMORA_SUBSYSTEMS"])


if __name__ == "__main__":
    unittest.main()
