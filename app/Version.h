// The program's name and version as the About box and --version show them.
#pragma once

namespace quellix {

inline constexpr char kVersionText[] = "Quellix, Version 1.0";

}  // namespace quellix
