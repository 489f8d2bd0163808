# The launch test starts the built program itself, so it must be built first.
add_dependencies(${target} Pelidor)
