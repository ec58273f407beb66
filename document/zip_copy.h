#pragma once
// The container side of the document converter: reads a .docx or .odt zip, hands its text parts
// to the XML side and writes the new container beside the output, every other entry copied as
// its original compressed bytes. convertFile gives it parts.h's functions; tests give fakes.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/convert.h"
#include "document/parts.h"

namespace document {

struct partsSide {
  std::function<std::vector<std::string>(kind)> setupParts;
  std::function<bool(kind, std::string_view)> isTextPart;
  // Once the kind is known, before any part is read.
  std::function<void(kind)> begin;
  std::function<bool(std::string_view name, std::string_view xml, std::string& error)> readSetupPart;
  std::function<partOutcome(std::string_view name, std::string_view xml, report& rep)> convertPart;
};

// convertFile with the XML side given.
result convertContainer(const std::filesystem::path& in, const std::filesystem::path& out, const options& opt,
                        const partsSide& parts);

}  // namespace document
