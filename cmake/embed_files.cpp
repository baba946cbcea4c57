// Turns the front end's build output into a C++ source file that carries
// every file, so the program needs nothing beside itself at run time.
//
//   embed_files OUTPUT.cpp ROOT PREFIX
//
// Each file under ROOT is served as PREFIX/<its path under ROOT>.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Printable ASCII stays as it is; every other byte is a three-digit octal
// escape, which never swallows the character after it.
void writeLiteral(std::ostream& out, const std::string& bytes) {
  out << '"';
  int column = 0;
  for (const unsigned char c : bytes) {
    if (column >= 100) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << c;
      ++column;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out << esc;
      column += 4;
    }
  }
  out << '"';
}

std::string cppString(const std::string& text) {
  std::ostringstream out;
  writeLiteral(out, text);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_files OUTPUT.cpp ROOT PREFIX\n";
    return 2;
  }
  const fs::path output = argv[1];
  const fs::path root = argv[2];
  const std::string prefix = argv[3];

  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) {
    std::cerr << "embed_files: " << root.string() << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << "// Generated from the front end's build output; not edited by hand.\n"
         "#include \"app/window/embedded_files.h\"\n\n"
         "namespace app::window {\nnamespace {\n\n";
  std::vector<std::pair<std::string, std::size_t>> names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::cerr << "embed_files: cannot read " << files[i].string() << "\n";
      return 1;
    }
    out << "constexpr char file" << i << "[] =\n    ";
    writeLiteral(out, bytes);
    out << ";\n\n";
    names.emplace_back(prefix + "/" + files[i].lexically_relative(root).generic_string(), bytes.size());
  }
  out << "}  // namespace\n\nconst FileTree& builtInFiles() {\n  static const FileTree tree{\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto path = cppString(names[i].first);
    out << "      {" << path << ", {std::string_view(file" << i << ", " << names[i].second
        << "), contentTypeFor(" << path << ")}},\n";
  }
  out << "  };\n  return tree;\n}\n\n}  // namespace app::window\n";

  // Written only when changed, so an unchanged front end rebuilds nothing.
  const std::string text = out.str();
  std::ifstream old(output, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
  if (before == text) return 0;
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::cerr << "embed_files: cannot write " << output.string() << "\n";
    return 1;
  }
  return 0;
}
