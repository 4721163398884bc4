# fish completion for keepframe: commands, their options, option values, and
# album titles for --album-id (asked of `keepframe albums`).

set -l commands albums photos tree export backup-all report status diff verify manifest cleanup restore doctor retry-failed failures sidecar version help

function __keepframe_album_titles
    set -l program (commandline -opc)[1]
    command -sq $program; or set program keepframe
    $program albums 2>/dev/null | string split -f2 \t
end

complete -c keepframe -f
for entry in 'albums:List albums' "photos:List one album's assets" 'tree:Print the folder/album tree' \
        'export:Export one album' 'backup-all:Export every album' 'report:Manifest and failure counts' \
        'status:Manifest type and counts' 'diff:Assets missing from the backup' \
        'verify:Check the backup against its manifest' 'manifest:Manifest maintenance' \
        'cleanup:Remove files the manifest does not reference' 'restore:Put a backup back into a library tree' \
        'doctor:Access and backup health checks' \
        'retry-failed:Retry recorded failures' 'failures:List or clear recorded failures' 'sidecar:Sidecar tools' \
        'version:Print the version' 'help:Print the usage text'
    set -l word (string split -m1 : $entry)
    complete -c keepframe -n "not __fish_seen_subcommand_from $commands" -a $word[1] -d $word[2]
end
complete -c keepframe -n "not __fish_seen_subcommand_from $commands" -l help -s h -d 'Print the usage text'
complete -c keepframe -n "not __fish_seen_subcommand_from $commands" -l version -s v -d 'Print the version'

complete -c keepframe -n '__fish_seen_subcommand_from manifest' -a repair -d 'Fill missing sizes and checksums'
complete -c keepframe -n '__fish_seen_subcommand_from failures' -a 'list clear'
complete -c keepframe -n '__fish_seen_subcommand_from help' -a "$commands"
complete -c keepframe -n '__fish_seen_subcommand_from sidecar' -a inspect -d 'Read a generated XMP sidecar'
complete -c keepframe -n '__fish_seen_subcommand_from inspect' -F -a '(__fish_complete_suffix .xmp)'

# Options, by the commands that read them.
set -l album photos export diff restore
set -l out export backup-all report status diff verify manifest cleanup restore doctor retry-failed failures
set -l manifest export backup-all report status diff verify manifest cleanup restore doctor
set -l exporting export backup-all
set -l quiet export backup-all retry-failed report status diff verify manifest cleanup restore doctor failures

complete -c keepframe -n "__fish_seen_subcommand_from $album" -l album-id -x -a '(__keepframe_album_titles)' -d 'Album ID or exact title'
complete -c keepframe -n "__fish_seen_subcommand_from $out" -l out -r -a '(__fish_complete_directories)' -d 'Backup directory'
complete -c keepframe -n "__fish_seen_subcommand_from $manifest" -l manifest -x -a 'jsonl sqlite' -d 'Manifest format'
complete -c keepframe -n '__fish_seen_subcommand_from albums photos report status diff verify manifest cleanup restore failures doctor inspect' -l json -d 'Print JSON'
complete -c keepframe -n "__fish_seen_subcommand_from $quiet" -l quiet -s q -d 'Print errors and the summary only'
complete -c keepframe -n '__fish_seen_subcommand_from restore' -l to -r -a '(__fish_complete_directories)' -d 'Library directory to restore into'
complete -c keepframe -n '__fish_seen_subcommand_from verify' -l sidecar -d 'Check sidecars too'
complete -c keepframe -n '__fish_seen_subcommand_from verify' -l strict -d 'Check sidecars strictly; with --deep fail on files without checksum'
complete -c keepframe -n '__fish_seen_subcommand_from verify backup-all' -l deep -d 'Recompute checksums'
complete -c keepframe -n '__fish_seen_subcommand_from verify' -l repair -d 'Export again what was found damaged'
complete -c keepframe -n '__fish_seen_subcommand_from verify' -l originals -d 'With --repair: the backup holds originals'
complete -c keepframe -n '__fish_seen_subcommand_from manifest' -l checksum -x -a 'none sha256' -d 'Add missing checksums'
complete -c keepframe -n '__fish_seen_subcommand_from manifest cleanup restore' -l dry-run -s n -d 'Change nothing, only say what'
complete -c keepframe -n '__fish_seen_subcommand_from retry-failed' -l clear-on-success -d 'Remove the records of assets that succeed'
complete -c keepframe -n '__fish_seen_subcommand_from backup-all' -l exclude-album -x -d 'Skip albums matching a pattern'

complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l size -x -d 'Longest side of previews (default 1024)'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l quality -x -d 'JPEG quality 1-100 (default 85)'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l concurrency -x -d 'Parallel workers, at most 16 (default 3)'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l retry -x -d 'Extra attempts per failed export (default 0)'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l since -x -d 'Only assets created on or after a date'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l sort -x -a 'oldest newest' -d 'Export order'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l media -x -a 'photos videos all' -d 'Media types'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l format -x -a 'jpeg heic png webp' -d 'Preview format'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l sidecar -x -a 'none xmp json xmp,json' -d 'Metadata sidecars'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l checksum -x -a 'none sha256' -d 'Record checksums'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l xmp-privacy -x -a 'keep strip-location strip-address' -d 'Location in sidecars'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l xmp-keywords -x -a 'album-path album none' -d 'XMP keywords'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l xmp-rating -x -a 'favorite none' -d 'Rating for favorites'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l min-size -x -d 'Skip assets with fewer pixels'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l max-size -x -d 'Skip assets with more pixels'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l date-template -x -d 'Date folders, such as YYYY/MM/DD'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l originals -d 'Export originals instead of previews'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l include-videos -d 'Export videos and audio too'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l no-manifest -d 'Keep no manifest'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l log -d 'Write structured export events'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l dry-run -s n -d 'List what would be exported'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l only-favorites -d 'Favorites only'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l init -d 'Start a backup in a directory holding other files'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l json -d 'Print a summary record'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l verify -d 'Run verify after the export'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l metadata-only -d 'Refresh sidecars only'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l reverse-geocode -d 'Add addresses to sidecars'
complete -c keepframe -n "__fish_seen_subcommand_from $exporting" -l no-preview-metadata -d 'Previews without photo metadata'
