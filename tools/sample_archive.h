// The shipped sample archive, built from the project's own made-up content.
#pragma once

#include "archive_forge.h"

namespace zarc::forge {

ByteVector BuildSampleArchive();

}  // namespace zarc::forge
