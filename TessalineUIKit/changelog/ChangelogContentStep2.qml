import Tessaline.UI

// What's new, page 2: the web app.
ChangelogMessagePage {
    headingKey: "changelog.web-app.heading"
    messageKey: "changelog.web-app.message"
    imageName: "changelog.web-ui"
}
