import Tessaline.UI

// What's new, page 3: the same links on every platform.
ChangelogMessagePage {
    headingKey: "changelog.all-platforms.heading"
    messageKey: "changelog.all-platforms.message"
    imageName: "changelog.all-platforms"
}
