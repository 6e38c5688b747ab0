// orvane-run template: a new parameter file for this model with every value 0, every flag
// false and the residual unknown (999), the file the desktop program creates when the user
// names a parameter file that does not exist yet.
#include "cli/commands.h"
#include "files/fileio.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

struct TTemplateOptions {
    std::string ParamFile;
    bool Force = false;
};

void RunTemplate(const TTemplateOptions& options) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(options.ParamFile, ec)) &&
        !options.Force)
        throw std::runtime_error("parameter file \"" + options.ParamFile +
                                 "\" already exists; use --force to replace it");
    auto state = std::make_unique<TModelState>();
    WriteParamFile(*state, options.ParamFile, 999.0);
    std::cout << "Wrote parameter file " << options.ParamFile << " for "
              << state->ModelDef.ModelName << " " << state->ModelDef.VersionNumber << " ("
              << state->ModelDef.NumState << " states, " << state->ModelDef.NumParam
              << " parameters, all 0)\n";
}

} // namespace

void AddTemplateCommand(CLI::App& app) {
    auto options = std::make_shared<TTemplateOptions>();
    CLI::App* cmd = app.add_subcommand(
        "template", "Write a new parameter file for this model: every value 0, every flag false, "
                    "residual 999.");
    cmd->add_option("--params,-p", options->ParamFile, "Parameter file to create")->required();
    cmd->add_flag("--force,-f", options->Force, "Replace the file if it exists");
    cmd->callback([options] { RunTemplate(*options); });
}

} // namespace orvane::cli
