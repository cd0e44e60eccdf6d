// The reference for start-up cost: the least a C++ program built with our flags does.
#include <iostream>

int main() {
  std::cout << "Hello, world" << std::endl;
  return 0;
}
