/*
 * Gives the two shared naming strings their storage and starting values.
 */
#include "tunnel/panel/identity.h"

namespace tunnel {

std::string AppName = "DU Dozuz";
std::string UserAgent = "Larkvee";

}  // namespace tunnel
