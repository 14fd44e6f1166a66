#include "frame/ErrorBox.h"

#include <string>

#include "platform/MessageService.h"

namespace fabprobe {

void showErrorBox(std::string_view text) {
    try {
        platform::ShowMessage(std::string(text), "Fabprobe Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::None);
    } catch (...) {
        // A box that cannot be shown must not take the calling export down with it.
    }
}

}  // namespace fabprobe
