// The command dispatcher: the application's own commands by name.
#pragma once

#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace corvalendix {

// Returns false when the name is not one of the application's commands. Inline commands
// answer before it returns; task commands answer later from the async run time.
bool dispatch_command(shell::App& app, const shell::InvokeCall& call, const shell::Responder& responder);

// The command names in the order in which they are compared.
std::vector<std::string_view> command_names();

}  // namespace corvalendix
