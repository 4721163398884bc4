# What `cmake --install` (and `make install`, `make deb`) puts in place: the
# program, its manual page, the shell completions and the systemd user units
# of the nightly backup.
include(GNUInstallDirs)

install(TARGETS keepframe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed.
set(keepframe_man_page ${PROJECT_BINARY_DIR}/keepframe.1.gz)
add_custom_command(
  OUTPUT ${keepframe_man_page}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/keepframe.1 > ${keepframe_man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/keepframe.1
  VERBATIM)
add_custom_target(keepframe_man_page ALL DEPENDS ${keepframe_man_page})
add_dependencies(keepframe keepframe_man_page)
install(FILES ${keepframe_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES completions/keepframe.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME keepframe)
# zsh reads packaged completions from /usr/share/zsh/vendor-completions and
# others from <prefix>/share/zsh/site-functions; the prefix is known only
# when installing (`cmake --install --prefix`).
install(CODE "set(keepframe_zsh_completion \"${PROJECT_SOURCE_DIR}/completions/_keepframe\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zsh_dir "${CMAKE_INSTALL_PREFIX}/share/zsh/vendor-completions")
  else()
    set(zsh_dir "${CMAKE_INSTALL_PREFIX}/share/zsh/site-functions")
  endif()
  file(INSTALL "${keepframe_zsh_completion}" DESTINATION "${zsh_dir}")
]])
install(FILES completions/keepframe.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# systemd looks for user units in <prefix>/lib/systemd/user for /usr and
# /usr/local alike.
install(FILES contrib/systemd/keepframe-backup.service contrib/systemd/keepframe-backup.timer
        DESTINATION lib/systemd/user)
install(FILES contrib/systemd/backup.toml.example DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Installing installs what was built: it does not build everything first
# (the packaging step runs after the build it packages).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
