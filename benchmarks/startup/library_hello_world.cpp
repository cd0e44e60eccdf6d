// The hello-world again, with the two libraries every pellix run loads and starts (the message
// runtime and the JSON reader): what a program of ours cannot start faster than.
#include <google/protobuf/stubs/common.h>
#include <json/json.h>

#include <iostream>

int main() {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  const Json::Value greeting("Hello, world");
  std::cout << greeting.asString() << std::endl;
  return 0;
}
