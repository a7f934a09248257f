#pragma once
#include <string>
#include <utility>
#include <vector>

namespace tessora {

// The 2500 texts of every caption, hint and message, addressed by index.
// Texts are UTF-8. Filling and overlaying it from language files is the work of
// lang/Language_File.h; every window only reads it.
class Text_Table {
 public:
  static constexpr int kSize = 2500;

  // Replaces every entry; Text_Count becomes the number of texts.
  void Assign(std::vector<std::string> texts) {
    texts_ = std::move(texts);
    text_count_ = static_cast<int>(texts_.size());
  }

  // Entry i; an index outside the table gives an empty text.
  const std::string& operator[](int i) const {
    static const std::string empty;
    if (i < 0 || i >= static_cast<int>(texts_.size())) return empty;
    return texts_[i];
  }
  void Set(int i, std::string text) {
    if (i >= 0 && i < static_cast<int>(texts_.size())) texts_[i] = std::move(text);
  }

  int Text_Count() const { return text_count_; }

 private:
  std::vector<std::string> texts_;
  int text_count_ = 0;
};

}  // namespace tessora
