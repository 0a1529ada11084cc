# The Debian package: its dependencies are Debian's Qt 6 runtime packages and
# the workbook writer.
set(CPACK_PACKAGE_NAME quillfen)
set(CPACK_PACKAGE_VENDOR "Quillfen")
set(CPACK_PACKAGE_CONTACT "Quillfen developers <developers@quillfen.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Review and reconcile X12 835 claim payment files")
# The extended description, after the summary; CPack indents each line and
# marks the empty one as the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillfen is a desktop workbench for billers who review ASC X12 835
remittance files. It lists every claim of every payment, shows a claim's
service lines, adjustments and remark codes, and reconciles each payment
against its claims and provider-level adjustments.

Patient identifiers can be hidden on screen, and the review exports as a
CSV report or a workbook, in full or redacted. The command quillfen-report
writes the same reports without a window. Files never leave the computer.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# libminizip1, libisal2 and zlib1g write the workbook export, libqt6printsupport6
# and fonts-dejavu-core the PDF and the printout (Debian 12's package names).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, libqt6printsupport6, qt6-qpa-plugins, libminizip1, libisal2, zlib1g, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
