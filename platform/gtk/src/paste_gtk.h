// SPDX-License-Identifier: MIT
// An image pasted into the page. For a clipboard that holds only an image the
// engine fires the page's paste event with nothing in it (no type, no item, no
// file), though it reads the image for its own editing. A script of the
// shell's own, in a world of its own and in the top document only, holds such
// an empty paste back and asks the shell, which reads the clipboard's image
// (leaving the clipboard as it is) where the paste rule allows; the page then
// gets the paste again, carrying the image as one file.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// Adds the script and its message handler to the web view's content.
void watch_pastes(Window& window);

}  // namespace platform::backend
