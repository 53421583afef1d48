# The language every C++ build of the project uses: the host build, the DOS
# build's custom commands (-std=c++${CMAKE_CXX_STANDARD}) and both wasm
# modules' own build trees.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
