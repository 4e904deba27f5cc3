# Installs synova(1) naming the guide and the examples where this installation puts them: the
# page's default prefix, /usr/local, becomes the prefix of the install (as `cmake --install
# --prefix DIR` gives it, which may differ from the one configured).
# Set before it runs: synova_page_source (doc/synova.1), synova_page_built (a path in the build).
file(READ "${synova_page_source}" page)
# A backslash would begin an escape in the page.
string(REPLACE "\\" "\\e" prefix "${CMAKE_INSTALL_PREFIX}")
string(REPLACE "/usr/local/" "${prefix}/" page "${page}")
file(WRITE "${synova_page_built}" "${page}")
file(INSTALL "${synova_page_built}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1")
