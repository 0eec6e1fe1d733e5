# The published boot code that the library writes, one file a piece under
# images/. Each row: C++ array name | file | length | SHA-256. The build turns
# every file into a constant array (EmbedBootCode.cmake) and stops when a
# file's length or SHA-256 differs from its row, so a damaged copy can never
# reach a disk. The arrays' declarations are in BootCodeImages.h.
set(BOOTCODE_IMAGES
  "kMbrGrub2|mbr_grub2.bin|432|82d8879ed51b42cab56ad071eb3b0d28d60cd83d57f24fe788014a639940e41e"
  "kMbrGrub4dos|mbr_grub4dos.bin|423|575d85f9b9a1f53f3f30521acfb40fea2808f487bb3b07c42057594aca30bc37"
  "kMbrSyslinuxGpt|mbr_syslinux_gpt.bin|440|d2a9081727f91f4c38494e52cdeb86ebd9009fead17a739effbad4011c581d1f"
  "kMbrSyslinux|mbr_syslinux.bin|440|4746f74bc9b9d3d579c41988a4a29bb7ac932ad1c70470ea779ea161eb799b64"
  "kMbrKolibriOS|mbr_kolibrios.bin|440|47d10a4df34054f5e0d8deadf14e39310410540396f7bd1aaef79229e57d2408"
  "kMbrReactOS|mbr_reactos.bin|267|5f0a786ea138aad7a7a43bd62abc789a705235baadef02bb5370bb2d13101807"
  "kMbrProtectiveMessage|mbr_protective_msg.bin|432|0e0e42e933b725ab388f05dc9628fbc474717d105d63305910227cc149ae3ced"
  "kMbrRufus|mbr_rufus.bin|440|4fca7dcfac9f90390d00ab42c2e814952fbce41c83aa87c5c696e663efd60259"
  "kMbrWin7|mbr_win7.bin|440|59019b8b59cffb325855cdc7716d38f8ce2112b9b027f2f8516992e2e686525b"
  "kMbrVista|mbr_vista.bin|440|72e71a97245777b365065b0c8b132819bead8a79ab4084a76e878629b1ee08f7"
  "kMbrWin2000|mbr_win2000.bin|440|2b05e6b69b606894f940740ee299322c481dedf503107f4680e766202cbee212"
  "kMbrWin95BPart1|mbr_win95b_part1.bin|218|9408702cbbffeb0704073f628fe0141ddb774794329edefac9a5d3454f0995e3"
  "kMbrWin95BPart2|mbr_win95b_part2.bin|216|8e23fa8d6fcba0f0edb70a990c9f571717ff06258492096a9c66cf23dde352c3"
  "kMbrDos|mbr_dos.bin|440|8f29592f51a50162a9b4e959d64d3f052843dcef2e01eb33074184f7a14cfaec"
  "kMbrDosF2|mbr_dos_f2.bin|440|36645aa7246f89fbb5e50c3785e67a0df5d051bd75c43bdecd4338e5a7161da6"
  "kNtfsHead|ntfs_head.bin|11|31d8233ca5e09344616973de6908c8eb0d6b6792d6aac6950e44b92ad796fb52"
  "kNtfsCode|ntfs_code.bin|4052|331cd27121fb2f9954e2c269e95a0111066d8479f78f44272b4491c6b36128fd"
  "kFat12MsDosBody|fat12_msdos_body.bin|450|243ec919baf5aff9b26828d062323e8817393975162763afe67aad06126f4648"
  "kFat16FreeLoaderBody|fat16_freeloader_body.bin|450|93f4574f66cd3205a335e1fbb6233af9163b730fe7f960c3653e03631e304caf"
  "kFat16FreeDosBody|fat16_freedos_body.bin|450|a21e45c56784afd8972d86c66de87af6cb896ff62d04d5ceb61f57b33490ed95"
  "kFat16MsDosBody|fat16_msdos_body.bin|450|bb673063ab7f0aa88a710a875703811ede1720dd640888143bced7965c17ec09"
  "kFat32KolibriOsBody|fat32_kolibrios_body.bin|430|671fc1efe3cd6bbe2774e759a113b5a03de14b358c9a00e8ca7d62ecfc939c58"
  "kFat32FreeLoaderBody|fat32_freeloader_body.bin|918|ad453aeaef999f8696595ef644bb4dad8baf733675265105592d153862d48037"
  "kFat32FreeLoaderStage2|fat32_freeloader_stage2.bin|512|12e3bbd17adcc7a420045f74056ddb9f952e8caa3f28f534f78df18b5a243c4f"
  "kFat32Nt6Body|fat32_nt6_body.bin|923|45fd3b18c1d320ea854fdfdcac06ef4d9ae846d84daa728f6fcdd0eeb3d6d7b1"
  "kFat32FsInfoTailSector2|fat32_fsinfo_tail_sector2.bin|528|c412950968e5b783040d78831ebec5a33ea2cc51239c32dd92b7b8729a58c669"
  "kFat32Nt6Stage2|fat32_nt6_stage2.bin|512|ed75f19c0705c18b3628db1e981e6c314f80009f791399abbf291513f7cbd9b4"
  "kFat32Nt5Body|fat32_nt5_body.bin|918|21281a4eb87116f0c6035db11066ef74a895fe761da377d2074e129d15f06f38"
  "kFat32Nt5Stage2|fat32_nt5_stage2.bin|512|e624ec8d527275c2c813cc2737eece7ab9609f1a16fff61209234457ea2941a3"
  "kFat32FreeDosBody|fat32_freedos_body.bin|918|8a6fd500a6c4ca72d0a27149528a2e811954528d4340c9c2d7d284f2c5e897aa"
  "kFat32MsDosBody|fat32_msdos_body.bin|918|dc3feaa0b615e9087dae7b7f522cd3b4f677704d43f5f0fffb9a76f36e684825"
)
