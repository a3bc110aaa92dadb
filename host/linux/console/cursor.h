// The cursor as the host knows it: the position it last set or was told
// by the terminal, and the cursor record. The terminal cannot be asked
// for its cursor's shape, so the host keeps that record itself.
#pragma once

namespace ktx {

void RememberCursorPosition(int row, int column);

}  // namespace ktx
