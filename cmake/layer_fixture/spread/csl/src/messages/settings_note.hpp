// A declaration of a function a folder on the same level defines.
#pragma once

namespace cvn::sheet {

void note_setting(int value);

}  // namespace cvn::sheet
