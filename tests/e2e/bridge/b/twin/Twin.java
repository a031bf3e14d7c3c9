package twin;

/** The copy the launcher defines; its package comes from b.jar's manifest. */
public class Twin {
    public static String where() {
        return "libs/b.jar";
    }
}
