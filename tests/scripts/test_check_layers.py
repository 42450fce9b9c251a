#!/usr/bin/env python3
"""The folder order check on small made-up trees: what it must let through and what it must stop."""
import importlib.util
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-layers.py")
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


BASE = {
    "src/platform/clock.h": "#pragma once\n",
    "src/core/settings/app_settings.h": '#pragma once\n#include "platform/clock.h"\n',
    "src/smart_workspace/domain/case.h": '#pragma once\n#include "core/settings/app_settings.h"\n',
    "src/views/bar.h": "#pragma once\n#include <QWidget>\n",
    "src/dialogs/box.h": '#pragma once\n#include "views/bar.h"\n',
    "src/controllers/pdf_controller.h": '#pragma once\n#include "views/bar.h"\n',
    "src/core/app/tolvan_docs_app.h": '#pragma once\n#include "controllers/pdf_controller.h"\n',
    "src/main.cpp": '#include "core/app/tolvan_docs_app.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def faults_with(self, extra):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**BASE, **extra})
            return check_layers.check(root)

    def test_a_clean_tree_passes(self):
        self.assertEqual(self.faults_with({}), [])

    def test_cases(self):
        # (what is added, the fault expected in the report, or None when it must pass)
        cases = [
            ({"src/views/dialogs/appendix_dialog.h": '#include "controllers/pdf_controller.h"\n'},
             "src/views/dialogs/appendix_dialog.h:1: includes controllers/pdf_controller.h"),
            ({"src/smart_workspace/domain/rules.cpp": '#include "core/app/tolvan_docs_app.h"\n'},
             "src/smart_workspace/domain/rules.cpp:1: includes core/app/tolvan_docs_app.h"),
            ({"src/platform/paths.cpp": '\n#  include "smart_workspace/domain/case.h"\n'},
             "src/platform/paths.cpp:2: includes smart_workspace/domain/case.h"),
            # an include beside the file, by its bare name
            ({"src/core/settings/x.cpp": '#include "x.h"\n', "src/core/settings/x.h": ""}, None),
            ({"src/platform/seam.cpp": '#include "../core/app/tolvan_docs_app.h"\n'},
             "src/platform/seam.cpp:1: includes core/app/tolvan_docs_app.h"),
            # two folders of one library are ordered too: only the later one may use the other
            ({"src/views/bar.cpp": '#include "dialogs/box.h"\n'},
             "src/views/bar.cpp:1: includes dialogs/box.h"),
            ({"src/smart_workspace/presentation/panel.cpp": '#include "views/bar.h"\n'},
             "src/smart_workspace/presentation/panel.cpp:1: includes views/bar.h"),
            ({"src/models/options.h": '#include "services/engine.h"\n', "src/services/engine.h": ""},
             "src/models/options.h:1: includes services/engine.h"),
            ({"src/services/engine.h": '#include "models/options.h"\n', "src/models/options.h": ""}, None),
            # src/core holds folders only
            ({"src/core/system_theme.h": '#include "platform/clock.h"\n'},
             "src/core/system_theme.h: the folder 'core' has no place"),
            # a subfolder takes its parent's place
            ({"src/views/help/help.cpp": '#include "views/bar.h"\n'}, None),
            # ... unless it has a place of its own: the window's parts never include the window
            ({"src/core/app/window/main_toolbar.cpp": '#include "core/app/tolvan_docs_app.h"\n'},
             "src/core/app/window/main_toolbar.cpp:1: includes core/app/tolvan_docs_app.h"),
            ({"src/core/app/window/status.cpp": '#include <core/app/account_context.h>\n',
              "src/core/app/account_context.h": ""},
             "src/core/app/window/status.cpp:1: includes core/app/account_context.h"),
            ({"src/core/app/tolvan_docs_app.cpp": '#include "core/app/window/main_toolbar.h"\n',
              "src/core/app/window/main_toolbar.h": '#include "controllers/pdf_controller.h"\n'}, None),
            ({"src/smart_workspace/cloud/sync.cpp": ""},
             "src/smart_workspace/cloud/sync.cpp: the folder 'smart_workspace/cloud' has no place"),
            ({"service/main.cpp": '#include "views/bar.h"\n'},
             "service/main.cpp:1: includes views/bar.h, which the tool service does not link"),
            ({"service/main.cpp": '#include "platform/clock.h"\n'}, None),
            # a relative path that leaves its folder and comes back into src/
            ({"service/main.cpp": '#include "../src/views/bar.h"\n'},
             "service/main.cpp:1: includes views/bar.h, which the tool service does not link"),
            ({"src/platform/seam.cpp": '#include "../../src/views/bar.h"\n'},
             "src/platform/seam.cpp:1: includes views/bar.h"),
            # a path that goes up and down again is the file it names
            ({"src/views/bar.cpp": '#include "views/../dialogs/box.h"\n'},
             "src/views/bar.cpp:1: includes dialogs/box.h"),
            # the tool service finds project files from the project root too
            ({"service/main.cpp": '#include "src/views/bar.h"\n'},
             "service/main.cpp:1: includes views/bar.h, which the tool service does not link"),
            ({"service/main.cpp": '#include "../src/platform/clock.h"\n#include "service.h"\n',
              "service/service.h": ""}, None),
            # a project folder in angle brackets is the same include as in quotes
            ({"src/platform/seam.cpp": '#include <core/app/tolvan_docs_app.h>\n'},
             "src/platform/seam.cpp:1: includes core/app/tolvan_docs_app.h"),
            ({"src/views/bar.cpp": '#include <views/bar.h>\n#  include <dialogs/box.h> // the box\n'},
             "src/views/bar.cpp:2: includes dialogs/box.h"),
            ({"service/main.cpp": '#include <views/bar.h>\n'},
             "service/main.cpp:1: includes views/bar.h, which the tool service does not link"),
            # system headers and files outside src/ are not the check's business
            ({"src/platform/clock.cpp": '#include <QWidget>\n#include "gtest/gtest.h"\n'}, None),
        ]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                faults = self.faults_with(extra)
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(expected), faults[0])

    def test_the_program_reports_and_fails(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**BASE, "src/platform/bad.cpp": '#include "views/bar.h"\n'})
            import subprocess

            run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("src/platform/bad.cpp:1: includes views/bar.h", run.stdout)


if __name__ == "__main__":
    unittest.main()
