// A private OLE_HOME for one test, removed with everything in it afterwards.
#ifndef TESTS_OLE_TEMP_HOME_H
#define TESTS_OLE_TEMP_HOME_H

#include <string>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome &) = delete;
  TempHome &operator=(const TempHome &) = delete;

  const std::string &path() const { return path_; }
  // Writes `text` to a file of the home and returns its path.
  std::string Write(const std::string &name, const std::string &text) const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

#endif  // TESTS_OLE_TEMP_HOME_H
