// Moves a command's long file or image work onto the run time's blocking pool and answers
// the call from there, so large exports, imports and decodes never hold an async worker. They
// share the file-work limit, so they never take the whole pool from the page's assets.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "shell/app.hpp"
#include "shell/logging.hpp"
#include "shell/work_limit.hpp"

namespace corvalendix {

inline void answer_from_blocking_pool(shell::App& app, const shell::Responder& responder, std::string command,
                                      std::function<shell::Outcome()> work) {
  auto post = [&app](std::function<void()> job) { app.runtime().spawn_blocking(std::move(job)); };
  shell::file_work_limit()->submit(post, [responder, command = std::move(command), work = std::move(work)] {
    try {
      responder.answer(work());
    } catch (const std::exception& e) {
      shell::log("app_lib")->error("command {} failed: {}", command, e.what());
      responder.reject(e.what());
    }
  });
}

}  // namespace corvalendix
