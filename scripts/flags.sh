# Sourced by scripts/demo.sh and scripts/test.sh: the configure options of both README commands. They
# are the same, so the second command reuses what the first built: warnings are errors in both.
readme_flags=(-DLW_WERROR=ON)
