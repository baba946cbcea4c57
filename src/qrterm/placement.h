#pragma once

namespace qrterm {

// Whether mask pattern 0 to 7 inverts the module at row r, column c.
bool masked(int mask, int r, int c);

}  // namespace qrterm
