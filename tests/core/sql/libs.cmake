# The tests walk trees and queries through the tree-sitter runtime directly.
set(PELIDOR_TEST_EXTRA_LIBS PkgConfig::TREESITTER)
