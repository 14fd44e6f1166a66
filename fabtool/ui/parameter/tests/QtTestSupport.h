#pragma once
// One QApplication per offscreen widget test binary, made on first use and kept to the end.
namespace fabtool::ui::testing {
void EnsureApplication();
}
