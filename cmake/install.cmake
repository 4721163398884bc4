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

# The systemd user manager reads units from <prefix>/lib/systemd/user for
# /usr and /usr/local, and from ~/.local/share/systemd/user (the data
# directories) for a user's own prefix. The service starts the program by
# its installed path: systemd looks a bare name up in /usr/local/bin and
# /usr/bin only. Both depend on the prefix, known only when installing.
install(CODE "set(keepframe_unit_sources \"${PROJECT_SOURCE_DIR}/contrib/systemd\")
              set(keepframe_unit_staging \"${PROJECT_BINARY_DIR}/systemd-user\")
              set(keepframe_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
  else()
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/share/systemd/user")
  endif()
  if(IS_ABSOLUTE "${keepframe_bindir}")
    set(program "${keepframe_bindir}/keepframe")
  else()
    set(program "${CMAKE_INSTALL_PREFIX}/${keepframe_bindir}/keepframe")
  endif()
  file(READ "${keepframe_unit_sources}/keepframe-backup.service" service)
  string(REPLACE "ExecStart=keepframe " "ExecStart=${program} " service "${service}")
  file(WRITE "${keepframe_unit_staging}/keepframe-backup.service" "${service}")
  file(INSTALL "${keepframe_unit_staging}/keepframe-backup.service"
               "${keepframe_unit_sources}/keepframe-backup.timer" DESTINATION "${unit_dir}")
]])
install(FILES contrib/systemd/backup.toml.example DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence notice, in the form Debian reads (it names the licence's
# full text, LICENSE, as every Debian system has it).
install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Installing installs what was built: it does not build everything first
# (the packaging step runs after the build it packages).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
