// The PARAMETERS of a program object split into arguments as a command
// line is: at blanks (spaces and tabs), double quotes grouping blanks into
// one argument and left out themselves; "" stands for an empty argument,
// and a quote left open runs to the end.
#pragma once

#include <string_view>
#include <string>
#include <vector>

namespace ktx {

std::vector<std::string> SplitParameters(std::string_view parameters);

}  // namespace ktx
